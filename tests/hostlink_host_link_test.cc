/*
 * Drives the device end of a serial host link over a pseudo-terminal, with the test acting as the
 * host. A frame is byte 04, a two-byte length, the body and a CRC over length and body, low bytes
 * first. readFrame consumes input until it has a request or an error code, answering the resend
 * byte 05 and logging noise on the way. The caller sends the answer through sendAnswer, which also
 * sets what a later resend repeats.
 */
#include "hostlink/host_link.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "hostlink/frame.h"
#include "sim/sim_board.h"
#include "tests/support/line_settings.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/records.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

using test::requestFrame;
using ::testing::StartsWith;

// Length 5, code 17 (0x11), id 0, then the CRC. The explicit length keeps the zero bytes in the
// string.
const std::string kInitialAnswer("\x04\x05\x00\x11\x00\x00\x00\x00\x62\x26", 10);

// Splits a captured log into its lines; false unless every line ended.
std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // getline also returns a last line that lacks its newline, so an extra entry marks that case and
  // upsets the caller's line count.
  if (!log.empty() && log.back() != '\n') lines.push_back("(unterminated)");
  return lines;
}

// Checks a stray-byte line "<< hex time" with a time in [from, to].
void expectStrayLine(const std::string& line, const std::string& hex, int64_t from, int64_t to) {
  std::string prefix = "<< " + hex + " ";
  ASSERT_THAT(line, StartsWith(prefix));
  std::string time = line.substr(prefix.size());
  ASSERT_FALSE(time.empty());
  ASSERT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << line;
  EXPECT_GE(std::stoll(time), from) << line;
  EXPECT_LE(std::stoll(time), to) << line;
}

// The test plays the host on the master side of a pseudo-terminal whose
// slave the link has opened.
class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    ASSERT_TRUE(pty_.ok());
    board_.setClock(1668000000);
    link_ = std::make_unique<HostLink>(board_, pty_.slavePath());
    // Open before the host writes, so no byte meets a cooked line.
    ASSERT_TRUE(link_->openPort());
  }

  // Reads one whole answer frame from the host side.
  std::string readAnswerFrame() {
    std::string head = pty_.read(3);
    // A short head is returned as it is, since the length cannot be read from it; otherwise the
    // body and two CRC bytes remain.
    if (head.size() < 3) return head;
    return head + pty_.read(loadU16(head, 1) + 2);
  }

  // A good frame that ends each case, so that readFrame returns.
  const std::string goodFrame_ = requestFrame(21, 7, "pay");

  void expectGoodFrameRead() {
    CoreTransaction t;
    ASSERT_EQ(link_->readFrame(t), 0);
    EXPECT_EQ(t.command(), 21);
    EXPECT_EQ(t.id(), 7u);
    EXPECT_EQ(t.payload(), "pay");
  }

  test::PseudoTerminal pty_;
  // Declaration order matters: the board is built from the directory's path, and the link,
  // declared last, is destroyed before the board, the directory and the terminal.
  testing::TempDir dir_;
  SimBoard board_{dir_.path()};
  std::unique_ptr<HostLink> link_;
};

TEST_F(HostLinkTest, ResendBeforeAnyAnswerSendsCode17) {
  ASSERT_TRUE(pty_.write("\x05" + goodFrame_));
  ::testing::internal::CaptureStdout();
  int64_t before = board_.now();
  expectGoodFrameRead();
  int64_t after = board_.now();
  std::string log = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(pty_.read(kInitialAnswer.size()), kInitialAnswer);
  EXPECT_EQ(pty_.read(1, 50), "");
  EXPECT_EQ(link_->lastAnswer(), CoreApiResult(17));
  std::vector<std::string> lines = logLines(log);
  ASSERT_EQ(lines.size(), 1u) << log;
  expectStrayLine(lines[0], "5", before, after);
}

TEST_F(HostLinkTest, ResendRepeatsTheLastAnswerExactly) {
  CoreApiResult ok(0, "AB");
  ok.setId(0x01020304);
  link_->sendAnswer(ok);
  std::string okFrame = readAnswerFrame();
  // The literal is split because \x01AB would be read as one hex escape. Code, four id bytes and
  // two data bytes make 7.
  std::string okBody(
      "\x00\x04\x03\x02\x01"
      "AB",
      7);
  std::string expected = std::string("\x04\x07\x00", 3) + okBody;
  putFixed16(&expected, crc16(std::string("\x07\x00", 2) + okBody));
  EXPECT_EQ(okFrame, expected);

  ASSERT_TRUE(pty_.write("\x05" + goodFrame_));
  ::testing::internal::CaptureStdout();
  expectGoodFrameRead();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(readAnswerFrame(), okFrame);

  // An error answer is repeated the same way.
  std::string bad = goodFrame_;
  bad.back() ^= 0x01;
  ASSERT_TRUE(pty_.write(bad));
  CoreTransaction t;
  ASSERT_EQ(link_->readFrame(t), 9);
  // readFrame just reports code 9; sending it makes it the answer that the two resend bytes below
  // repeat.
  link_->sendAnswer(CoreApiResult(9));
  std::string errFrame = readAnswerFrame();
  EXPECT_THAT(errFrame, StartsWith(std::string("\x04\x05\x00\x09\x00\x00\x00\x00", 8)));

  ASSERT_TRUE(pty_.write("\x05\x05" + goodFrame_));
  ::testing::internal::CaptureStdout();
  expectGoodFrameRead();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pty_.read(2 * errFrame.size()), errFrame + errFrame);
  EXPECT_EQ(pty_.read(1, 50), "");
  EXPECT_EQ(link_->lastAnswer(), CoreApiResult(9));
}

TEST_F(HostLinkTest, StrayBytesAreLoggedAndSkipped) {
  ASSERT_TRUE(pty_.write(std::string("\x00\xff\x13\x40", 4) + goodFrame_));
  ::testing::internal::CaptureStdout();
  int64_t before = board_.now();
  expectGoodFrameRead();
  int64_t after = board_.now();
  std::string log = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines = logLines(log);
  ASSERT_EQ(lines.size(), 4u) << log;
  const char* hex[] = {"0", "ff", "13", "40"};
  for (size_t i = 0; i < 4; ++i) expectStrayLine(lines[i], hex[i], before, after);
  EXPECT_EQ(pty_.read(1, 50), "");  // no answer for noise
}

TEST_F(HostLinkTest, AcceptsBodiesUpToTheLimit) {
  // The command byte alone: the id is derived.
  ASSERT_TRUE(pty_.write(encodeFrame("\x33")));
  CoreTransaction t;
  ASSERT_EQ(link_->readFrame(t), 0);
  EXPECT_EQ(t.command(), 0x33);
  EXPECT_NE(t.id(), 0u);
  EXPECT_TRUE(t.payload().empty());

  // 1024 body bytes, the most a request may carry.
  std::string payload(1019, 'p');
  payload[0] = '\x04';  // start and resend bytes inside a body are data
  payload[1] = '\x05';
  // One command byte, four id bytes and 1019 payload bytes make 1024.
  ASSERT_TRUE(pty_.write(requestFrame(7, 0xA1B2C3D4, payload)));
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(link_->readFrame(t), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(t.command(), 7);
  EXPECT_EQ(t.id(), 0xA1B2C3D4u);
  EXPECT_EQ(t.payload(), payload);
}

TEST_F(HostLinkTest, FrameInPiecesIsAccepted) {
  std::string frame = requestFrame(21, 7, "pay");
  std::thread host([&] {
    // The cuts fall inside the length, the id and the payload, so these fields must survive a 30
    // ms gap in their middle.
    for (std::string piece : {frame.substr(0, 1), frame.substr(1, 1), frame.substr(2, 4),
                              frame.substr(6, 3), frame.substr(9)}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pty_.write(piece);
    }
  });
  ::testing::internal::CaptureStdout();
  expectGoodFrameRead();
  host.join();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(HostLinkTest, AnswerSizeLimit) {
  CoreApiResult whole(0x105, std::string(4092, 'd'));
  whole.setId(0x0A0B0C0D);
  // A separate thread sends, since the terminal may not buffer 4102 bytes and the write could then
  // block until the host reads.
  std::thread writer([&] { link_->sendAnswer(whole); });
  std::string frame = pty_.read(4102);
  writer.join();
  EXPECT_EQ(pty_.read(1, 50), "");
  ASSERT_EQ(frame.size(), 4102u);
  // Length 0x1001 is 4097: code, four id bytes and 4092 data bytes. Of code 0x105 just the low
  // byte 05 is sent.
  EXPECT_EQ(frame.substr(0, 8), std::string("\x04\x01\x10\x05\x0D\x0C\x0B\x0A", 8));
  EXPECT_EQ(frame.substr(8, 4092), std::string(4092, 'd'));
  EXPECT_EQ(loadU16(frame, 4100), crc16(frame.substr(1, 4099)));

  link_->sendAnswer(CoreApiResult(0, std::string(4093, 'd')));
  // With one data byte more, the answer shrinks to a body of one byte, code 11, with no id.
  EXPECT_EQ(pty_.read(6), std::string("\x04\x01\x00\x0B\xC7\x4A", 6));
  EXPECT_EQ(pty_.read(1, 50), "");
  // The result itself is what a resend repeats.
  EXPECT_EQ(link_->lastAnswer().data().size(), 4093u);
}

// The handler must exist though it does nothing: the default action of SIGUSR1 ends the process,
// and an ignored signal would not interrupt the write.
extern "C" void ignoreSignal(int) {}

// A write that a signal interrupts before any byte went out is not the end
// of the answer: the whole frame still reaches the host.
TEST_F(HostLinkTest, AnAnswerWholeThroughInterruptedWrites) {
  struct sigaction interrupt = {}, saved = {};
  interrupt.sa_handler = ignoreSignal;  // no SA_RESTART: the write fails with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &saved), 0);
  // The line is full: the answer's first write blocks before any byte.
  const int filler = ::open(pty_.slavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  size_t filled = 0;
  // Non-blocking writes go on until the terminal accepts no more. Partial writes count by their
  // real size, since the total tells where the answer starts.
  for (const std::string chunk(512, 'f');;) {
    const ssize_t n = ::write(filler, chunk.data(), chunk.size());
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(filler);

  CoreApiResult answer(0, std::string(4092, 'd'));
  answer.setId(0x0A0B0C0D);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    link_->sendAnswer(answer);
    done = true;
  });
  // Up to ten signals, 20 ms apart, are aimed at the blocked write. The thread is joined later, so
  // its handle stays valid even if it has finished.
  for (int i = 0; i < 10 && !done; ++i) {
    pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reading makes room and lets the writer finish, so it must come before the join.
  const std::string received = pty_.read(filled + 4102);
  writer.join();
  sigaction(SIGUSR1, &saved, nullptr);
  ASSERT_EQ(received.size(), filled + 4102);
  EXPECT_TRUE(received.substr(0, filled) == std::string(filled, 'f'));
  EXPECT_TRUE(received.substr(filled) == encodeFrame(answerBody(answer)));
}

TEST_F(HostLinkTest, StartByteFailureLogsNoPayload) {
  ASSERT_TRUE(pty_.write(requestFrame(0x15, 7, "secret")));
  CoreTransaction t;
  // The failing read below still logs the first five body bytes of this request: command 15 and id
  // 07000000.
  ASSERT_EQ(link_->readFrame(t), 0);
  EXPECT_EQ(t.payload(), "secret");
  pty_.closeMaster();  // the host hangs up
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(link_->readFrame(t), 12);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "read 104 1507000000\n");
}

TEST(HostLink, LineThatCannotBeOpened) {
  testing::TempDir dir;
  SimBoard board(dir.path());
  HostLink link(board, dir.file("no-such-tty"));
  EXPECT_FALSE(link.openPort());
  ::testing::internal::CaptureStdout();
  CoreTransaction t;
  // A preset command shows that a failed read also resets the transaction.
  t.setCommand(9);
  EXPECT_EQ(link.readFrame(t), 12);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "read 104 EMPTY BUF\n");
  EXPECT_EQ(t, CoreTransaction());
  link.sendAnswer(CoreApiResult(12));
  EXPECT_EQ(link.lastAnswer(), CoreApiResult(12));
}

// Malformed input, the code it is answered with and the log it leaves; the
// next good frame is read correctly after each.
struct Malformed {
  const char* name;
  std::string bytes;
  int code;
  std::string log;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// bytes.
void PrintTo(const Malformed& m, std::ostream* os) {
  *os << m.name;
}

class HostLinkMalformed : public HostLinkTest, public ::testing::WithParamInterface<Malformed> {};

// The good frame is written after the first read has returned; sent earlier, its bytes could be
// taken as the missing part of a cut frame. The capture spans both reads, so the good one must log
// nothing.
TEST_P(HostLinkMalformed, IsAnsweredAndTheNextFrameIsRead) {
  const Malformed& m = GetParam();
  ASSERT_TRUE(pty_.write(m.bytes));
  ::testing::internal::CaptureStdout();
  CoreTransaction t;
  EXPECT_EQ(link_->readFrame(t), m.code);
  ASSERT_TRUE(pty_.write(goodFrame_));
  expectGoodFrameRead();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), m.log);
}

std::string withBadCrc() {
  std::string f = requestFrame(21, 7, "pay");
  f[f.size() - 2] ^= 0x40;
  return f;
}

// Code 9 is a wrong CRC; 11 is a frame cut short or a length out of range, such as 0 or 0x0401,
// which is 1025 and one over the limit. BodyCutShort announces 20 body bytes and delivers 11, of
// which the first five are logged. CrcCutShort drops the last of 13 frame bytes, so its body of 8
// is complete.
INSTANTIATE_TEST_SUITE_P(
    Frames, HostLinkMalformed,
    ::testing::Values(
        Malformed{"BadCrc", withBadCrc(), 9, ""},
        Malformed{"LengthTooLarge", std::string("\x04\x01\x04", 3), 11, "read 117 0104 1025\n"},
        Malformed{"EmptyBody", encodeFrame(""), 11, ""},
        Malformed{"NoLength", std::string("\x04", 1), 11, "read 110 04\n"},
        Malformed{"LengthCutShort", std::string("\x04\x07", 2), 11, "read 110 07\n"},
        Malformed{"NoBody", std::string("\x04\x14\x00", 3), 11, "read 124  20 1400\n"},
        Malformed{"BodyCutShort", std::string("\x04\x14\x00\x07\x01\x02\x03\x04secret", 13), 11,
                  "read 124  20 0701020304\n"},
        Malformed{"CrcCutShort", requestFrame(21, 7, "pay").substr(0, 12), 11,
                  "read 124  8 1507000000\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fr
