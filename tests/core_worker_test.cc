/*
 * Drives the core worker by hand, one runOnce at a time, with transactions posted through
 * CoreQueue objects. These objects share one process-wide store, so the worker's answer is found
 * by its id from another queue object, even on another thread. The fixture empties that store
 * around each test. The table test needs no worker, as findCommand is static.
 */
#include "core/core_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim_board.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

using namespace std::chrono_literals;

CoreTransaction transaction(uint8_t command, uint32_t id) {
  CoreTransaction t;
  t.setCommand(command);
  t.setId(id);
  t.setPayload("payload");
  return t;
}

class CoreWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store outlives a test, so it is emptied before the worker exists; a leftover transaction
    // would make the first runOnce return true.
    CoreQueue::resetStore();
    board_ = std::make_unique<SimBoard>(dir_.path());
    worker_ = std::make_unique<CoreWorker>(*board_);
  }
  void TearDown() override {
    // The worker goes first, while the board it was built on still exists.
    worker_.reset();
    CoreQueue::resetStore();
  }

  testing::TempDir dir_;
  std::unique_ptr<SimBoard> board_;
  std::unique_ptr<CoreWorker> worker_;
  CoreQueue host_;
};

TEST_F(CoreWorkerTest, CodesWithoutAHandlerAnswer10WithTheRequestsId) {
  // Not in the table; 16, 48 and 51 are answered by the host link and never
  // reach the core.
  for (uint8_t code : {0, 5, 23, 100, 255, 16, 48, 51}) {
    SCOPED_TRACE(static_cast<int>(code));
    // The code sits in the low byte, so each round has its own id: code 100 gives 0x5A000064, and
    // a result from another round cannot match.
    uint32_t id = 0x5A000000u + code;
    host_.post(transaction(code, id), nullptr, nullptr);
    EXPECT_TRUE(worker_->runOnce());
    bool found = false;
    CoreApiResult r = host_.takeResult(id, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(r.code(), 10);
    EXPECT_EQ(r.id(), id);
    EXPECT_TRUE(r.data().empty());
  }
}

TEST_F(CoreWorkerTest, AnswersAHostWaitingOnAnotherThread) {
  CoreApiResult result;
  bool ok = false;
  std::thread hostThread([&] {
    CoreQueue link;
    // exec waits for the answer, so it needs its own thread while this one ticks the worker.
    ok = link.exec(transaction(100, 77), result);
  });
  while (!worker_->runOnce()) std::this_thread::sleep_for(1ms);
  // After the join, the thread's writes to ok and result can be read without a race.
  hostThread.join();

  EXPECT_TRUE(ok);
  EXPECT_EQ(result.code(), 10);
  EXPECT_EQ(result.id(), 77u);
  EXPECT_TRUE(result.data().empty());
}

TEST_F(CoreWorkerTest, ExecutesOneTransactionPerTickInPostingOrder) {
  EXPECT_FALSE(worker_->runOnce());
  host_.post(transaction(100, 1), nullptr, nullptr);
  // Code 5 follows code 100, so a worker that picked the lowest code first would answer id 2 first
  // and fail here.
  host_.post(transaction(5, 2), nullptr, nullptr);

  EXPECT_TRUE(worker_->runOnce());
  EXPECT_TRUE(host_.hasResult(1));
  EXPECT_FALSE(host_.hasResult(2));
  EXPECT_TRUE(worker_->runOnce());
  EXPECT_TRUE(host_.hasResult(2));
  EXPECT_FALSE(worker_->runOnce());
}

TEST(CoreWorkerCommands, TableNamesTheExecutorOfEveryCode) {
  using E = Executor;
  const std::vector<std::pair<int, Executor>> expected = {
      {1, E::kConfigWorker},      {2, E::kConfigWorker},      {3, E::kConfigWorker},
      {4, E::kConfigWorker},      {6, E::kDocumentsWorker},   {7, E::kDocumentsWorker},
      {8, E::kDocumentsWorker},   {9, E::kDocumentsWorker},   {17, E::kDocumentsWorker},
      {18, E::kDocumentsWorker},  {19, E::kDocumentsWorker},  {20, E::kDocumentsWorker},
      {21, E::kDocumentsWorker},  {22, E::kDocumentsWorker},  {24, E::kDocumentsWorker},
      {25, E::kDocumentsWorker},  {32, E::kDocumentsWorker},  {54, E::kCoreWorker},
      {55, E::kCoreWorker},       {56, E::kCoreWorker},       {57, E::kCoreWorker},
      {58, E::kReportsWorker},    {63, E::kCoreWorker},       {64, E::kConfigWorker},
      {65, E::kConfigWorker},     {162, E::kDocumentsWorker}, {163, E::kDocumentsWorker},
      {164, E::kDocumentsWorker}, {165, E::kDocumentsWorker}, {176, E::kDocumentsWorker},
      {177, E::kReportsWorker},   {178, E::kReportsWorker},   {192, E::kCoreWorker},
      {193, E::kConfigWorker},    {194, E::kConfigWorker},    {195, E::kCoreWorker},
      {196, E::kCoreWorker},      {197, E::kCoreWorker},
  };
  for (const auto& [code, executor] : expected) {
    SCOPED_TRACE(code);
    const CoreWorker::Command* c = CoreWorker::findCommand(static_cast<uint8_t>(code));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->code, code);
    EXPECT_EQ(c->executor, executor);
  }
  // The loop above proves that the 38 listed codes exist; an equal count over all 256 byte values
  // proves that there are no others.
  int inTable = 0;
  for (int code = 0; code < 256; ++code) {
    if (CoreWorker::findCommand(static_cast<uint8_t>(code)) != nullptr) ++inTable;
  }
  EXPECT_EQ(inTable, static_cast<int>(expected.size()));
}

}  // namespace
}  // namespace fr
