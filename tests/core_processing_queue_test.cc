/*
 * Exercises the exchange of transactions and results between a host side and a core side that each
 * use their own CoreQueue object. Transactions, results and callbacks live in one shared store, so
 * what one instance posts another can pop. exec() posts a transaction and blocks until a result
 * with the same id is there, while a thread plays the core by popping, notifying and posting that
 * result. The remaining tests call the single steps on one thread, where callbacks run inside the
 * posting call. Callbacks vanish with the instance that registered them; results stay until taken.
 */
#include "core/processing_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/records.h"

namespace fr {
namespace {

using test::resultFor;
using test::transaction;

using namespace std::chrono_literals;

// Tests leave entries behind, such as two transactions and a result for id 5 after the second-post
// test, so the store is emptied at both ends.
class ProcessingQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { CoreQueue::resetStore(); }
  void TearDown() override { CoreQueue::resetStore(); }
};

TEST_F(ProcessingQueueTest, ExecWaitsForTheWorkersLateResult) {
  CoreTransaction seen;
  std::thread worker([&seen] {
    CoreQueue core;
    while (!core.pop(seen)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(30ms);  // longer than one wait poll
    core.postResult(resultFor(seen.id(), 7, "answer"));
  });

  CoreQueue host;
  CoreApiResult result;
  bool ok = host.exec(transaction(21, 0x11223344, "abc"), result);
  // Joining comes before the checks: it orders the thread's write to seen before the read below,
  // and a joinable thread must not be destroyed.
  worker.join();

  // True means that a result arrived, even though its code 7 is not 0.
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, transaction(21, 0x11223344, "abc"));
  EXPECT_EQ(result, resultFor(0x11223344, 7, "answer"));
  // Taken with its callbacks: nothing is left behind.
  EXPECT_FALSE(host.hasResult(0x11223344));
  EXPECT_EQ(host.size(), 0u);
}

TEST_F(ProcessingQueueTest, ExecDeliversNotificationsUntilTheResultIsTaken) {
  std::thread worker([] {
    CoreQueue core;
    CoreTransaction t;
    while (!core.pop(t)) std::this_thread::sleep_for(1ms);
    CoreApiNotification progress;
    progress.setId(t.id());
    progress.setCode(3);
    core.notify(progress);
    core.postResult(resultFor(t.id(), 0));
  });

  CoreQueue host;
  std::vector<uint32_t> codes;
  CoreApiResult result;
  EXPECT_TRUE(host.exec(transaction(7, 42), result,
                        [&codes](const CoreApiNotification& n) { codes.push_back(n.code()); }));
  worker.join();

  EXPECT_EQ(codes, std::vector<uint32_t>{3});
  CoreApiNotification late;
  late.setId(42);
  // exec() dropped the notification callback when it took the result, which matters because that
  // callback refers to the local codes.
  EXPECT_FALSE(host.notify(late));
}

TEST_F(ProcessingQueueTest, ResultWithIdZeroIsRefused) {
  CoreQueue q;
  bool woken = false;
  q.post(
      transaction(1, 0), [&woken] { woken = true; }, nullptr);

  EXPECT_FALSE(q.postResult(resultFor(0, 0, "x")));
  EXPECT_FALSE(woken);
  EXPECT_FALSE(q.hasResult(0));
  bool found = true;
  q.takeResult(0, &found);
  EXPECT_FALSE(found);
}

TEST_F(ProcessingQueueTest, TakeResultRemovesWhatIsStored) {
  CoreQueue q;
  bool found = true;
  EXPECT_EQ(q.takeResult(9, &found).code(), 255);
  EXPECT_FALSE(found);

  // A second result for the same id replaces the first.
  EXPECT_TRUE(q.postResult(resultFor(9, 1, "old")));
  EXPECT_TRUE(q.postResult(resultFor(9, 2, "new")));
  EXPECT_TRUE(q.hasResult(9));
  EXPECT_EQ(q.takeResult(9, &found), resultFor(9, 2, "new"));
  EXPECT_TRUE(found);
  EXPECT_EQ(q.takeResult(9, nullptr).code(), 255);
}

// Callbacks are keyed by transaction id and the first registration wins; the later post still
// queues its transaction, but its wake-up is lost.
TEST_F(ProcessingQueueTest, SecondPostWithTheSameIdKeepsTheFirstWakeUp) {
  CoreQueue q;
  int first = 0, second = 0;
  q.post(
      transaction(1, 5), [&first] { ++first; }, nullptr);
  q.post(
      transaction(2, 5), [&second] { ++second; }, nullptr);
  EXPECT_EQ(q.size(), 2u);  // both transactions are queued all the same

  q.postResult(resultFor(5, 0));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // The wake-up stays registered until the result is taken.
  q.postResult(resultFor(5, 0));
  EXPECT_EQ(first, 2);
}

TEST_F(ProcessingQueueTest, DestroyedInstanceTakesOnlyItsOwnCallbacks) {
  auto noteNotification = [](int* count) {
    return [count](const CoreApiNotification&) { ++*count; };
  };
  int keptWakes = 0, keptNotes = 0, goneWakes = 0, goneNotes = 0;
  CoreQueue keeper;
  keeper.post(
      transaction(1, 1), [&] { ++keptWakes; }, noteNotification(&keptNotes));
  {
    CoreQueue doomed;
    doomed.post(
        transaction(1, 2), [&] { ++goneWakes; }, noteNotification(&goneNotes));
  }

  CoreApiNotification n;
  n.setId(2);
  EXPECT_FALSE(keeper.notify(n));
  // A result needs no waiting callback to be accepted; it is stored under id 2 for whoever takes
  // it.
  EXPECT_TRUE(keeper.postResult(resultFor(2, 0)));
  EXPECT_EQ(goneWakes + goneNotes, 0);
  EXPECT_TRUE(keeper.hasResult(2));  // results are not callbacks: kept

  n.setId(1);
  EXPECT_TRUE(keeper.notify(n));
  keeper.postResult(resultFor(1, 0));
  EXPECT_EQ(keptWakes, 1);
  EXPECT_EQ(keptNotes, 1);
}

TEST_F(ProcessingQueueTest, PopTakesTheOldestAndReportsAnEmptyFifo) {
  CoreQueue q;
  CoreTransaction t = transaction(99, 99, "untouched");
  // An empty queue leaves the caller's object as it was, while the overload below returns a
  // default transaction.
  EXPECT_FALSE(q.pop(t));
  EXPECT_EQ(t, transaction(99, 99, "untouched"));
  bool found = true;
  EXPECT_EQ(q.pop(&found), CoreTransaction());
  EXPECT_FALSE(found);

  // Posted on one instance, taken on another: the store is shared.
  CoreQueue host;
  host.post(transaction(1, 10, "a"), nullptr, nullptr);
  host.post(transaction(2, 20, "b"), nullptr, nullptr);
  CoreQueue core;
  EXPECT_EQ(core.size(), 2u);
  EXPECT_EQ(core.pop(&found), transaction(1, 10, "a"));
  EXPECT_TRUE(found);
  EXPECT_TRUE(core.pop(t));
  EXPECT_EQ(t, transaction(2, 20, "b"));
  EXPECT_EQ(core.size(), 0u);
}

}  // namespace
}  // namespace fr
