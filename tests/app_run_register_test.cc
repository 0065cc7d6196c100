/*
 * Runs the register's entry point in-process on a simulated board and checks how the command line
 * picks the mode, what the erase and dump modes do to the memory file and to standard output, and
 * how normal operation serves one request and stops. The service mode tests share a fixture that
 * captures the output around each run. The last test runs the register on a second thread and
 * speaks to it over a pseudo terminal: request, answer, stop, join, and then the comparison of the
 * results.
 */
#include "app/run_register.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/frame.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "tests/support/fd_io.h"
#include "tests/support/line_settings.h"
#include "tests/support/records.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

// A command line as main() gets it.
class Args {
 public:
  // The pointers lead into the strings held by words_, so words_ must not change after this. A
  // copy of an Args would still point at the strings of the first one.
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) pointers_.push_back(w.data());
    // As in main(), argv[argc] is null; argc() leaves it out, so one word gives argc 1 and two
    // pointers.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

TEST(RunMode, OnlyTheFirstArgumentCounts) {
  struct Case {
    std::vector<std::string> words;
    RunMode mode;
  };
  // The option must match as a whole word: "-cd" is neither erase nor dump. In the last two cases
  // a valid option in second place changes nothing.
  const Case cases[] = {
      {{"fiscald"}, RunMode::kNormal},
      {{"fiscald", "-c"}, RunMode::kErase},
      {{"fiscald", "-d"}, RunMode::kDump},
      {{"fiscald", "-s"}, RunMode::kLinkOnly},
      {{"fiscald", "-x"}, RunMode::kNormal},
      {{"fiscald", ""}, RunMode::kNormal},
      {{"fiscald", "-cd"}, RunMode::kNormal},
      {{"fiscald", "-d", "-c"}, RunMode::kDump},
      {{"fiscald", "x", "-c"}, RunMode::kNormal},
  };
  for (const Case& c : cases) {
    Args args(c.words);
    EXPECT_EQ(runModeOf(args.argc(), args.argv()), c.mode) << ::testing::PrintToString(c.words);
  }
}

class ServiceModeTest : public ::testing::Test {
 protected:
  int run(const std::string& option) {
    Args args({"fiscald", option});
    ::testing::internal::CaptureStdout();
    int status = runRegister(board_, args.argc(), args.argv());
    log_ = ::testing::internal::GetCapturedStdout();
    return status;
  }

  std::string memoryPath() const { return dir_.file("eeprom"); }

  // board_ is built from the path of dir_, so dir_ has to be declared first.
  testing::TempDir dir_;
  SimBoard board_{dir_.path()};
  std::string log_;
};

TEST_F(ServiceModeTest, DumpChangesAndPrintsNothing) {
  const std::string image(4096, '\x5A');
  testing::writeFile(memoryPath(), image);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(log_, "");
  EXPECT_EQ(testing::readFile(memoryPath()), image);
}

TEST_F(ServiceModeTest, EraseLeavesAnErasedMemory) {
  testing::writeFile(memoryPath(), std::string(4096, '\x5A'));
  EXPECT_EQ(run("-c"), 0);
  EXPECT_EQ(log_, "");
  EXPECT_EQ(testing::readFile(memoryPath()), std::string(4096, '\xFF'));
}

TEST_F(ServiceModeTest, WithoutAMemoryBothSayItOnceAndEndWell) {
  for (const char* option : {"-c", "-d"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(run(option), 0);
    // An empty log would pass the next check: find() gives npos, and size() - 1 wraps round to the
    // same value.
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.find('\n'), log_.size() - 1) << log_;
  }
}

// Asked to stop, the register ends the host link once its request is
// answered, then the core, and returns through its teardown (how the
// simulator ends so that leak checks run).
TEST(RunRegisterTest, NormalOperationEndsWhenAskedToStop) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  testing::TempDir dir;
  SimBoard board(dir.path());
  PseudoTerminalPair hostLine;
  ASSERT_TRUE(hostLine.ok()) << hostLine.error();
  board.setHostLine(hostLine.slavePath());
  std::stop_source stop;
  // Written by the register's thread and read after join(), so it needs no lock.
  int status = -1;
  ::testing::internal::CaptureStdout();
  std::thread registerThread([&] {
    Args args({"fiscald"});
    status = runRegister(board, args.argc(), args.argv(), stop.get_token());
  });
  ASSERT_TRUE(test::writeAll(hostLine.master(), test::requestFrame(51, 7)));
  const std::string answer = test::readFor(hostLine.master(), 13, 10000);
  stop.request_stop();
  registerThread.join();
  ::testing::internal::GetCapturedStdout();
  // The length 3 is needed: the data starts with zero bytes, and as a plain literal it would give
  // an empty string.
  EXPECT_EQ(answer, encodeFrame(answerBody(test::resultFor(7, 0, std::string("\0\0\x09", 3)))));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace fr
