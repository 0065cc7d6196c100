// The exchange loop of the host link: the locally answered commands, the
// forwarding to the core, and the loop itself on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "config/identity_store.h"
#include "core/processing_queue.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "hostlink/frame.h"
#include "hostlink/host_link.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "tests/support/fd_io.h"
#include "tests/support/line_settings.h"
#include "tests/support/process_state.h"
#include "tests/support/records.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

using test::requestFrame;
using test::resultFor;
using test::transaction;

using namespace std::chrono_literals;

const std::string kKey = "0123456789ABCDEF";
const std::string kVersion("\x00\x00\x09", 3);

ModelData sealedModel(const std::string& serial) {
  ModelData m;
  m.setSerial(serial);
  EXPECT_TRUE(m.seal(kKey));
  return m;
}

RegData sealedRegistration() {
  RegData r;
  r.setRegistrationNumber("1234567890123456");  // full field: a 17-byte text
  r.setTaxpayerNumber("7712345678");
  for (size_t i = 0; i < RegData::kTexts; ++i) r.setRegistrationText(i, "TEXT");
  r.setRegistrationTime(0x5F5E1000);
  EXPECT_TRUE(r.seal("0123456789", kKey));
  return r;
}

// Plays the core worker: takes every transaction the link posts, remembers
// it and posts the scripted result under its id.
class FakeCore {
 public:
  using Script = std::function<CoreApiResult(const CoreTransaction&)>;

  explicit FakeCore(Script script) : script_(std::move(script)), thread_([this] { serve(); }) {}
  ~FakeCore() {
    done_ = true;
    thread_.join();
  }

  std::vector<CoreTransaction> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    CoreQueue queue;
    while (!done_) {
      CoreTransaction t;
      if (!queue.pop(t)) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(t);
      }
      CoreApiResult r = script_(t);
      r.setId(t.id());
      queue.postResult(r);
    }
  }

  Script script_;
  std::mutex mutex_;
  std::vector<CoreTransaction> seen_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest() { test::resetProcessState(); }
  ~ExchangeTest() override { test::resetProcessState(); }

  // A link whose line is never opened: handleCommand needs none.
  HostLink& link(HostLink::CoreMode mode = HostLink::CoreMode::kWithCore) {
    link_ = std::make_unique<HostLink>(board_, dir_.file("unused-line"), mode);
    return *link_;
  }

  CoreApiResult handle(const CoreTransaction& t,
                       HostLink::CoreMode mode = HostLink::CoreMode::kWithCore) {
    CoreApiResult r;
    EXPECT_TRUE(link(mode).handleCommand(t, r));
    return r;
  }

  testing::TempDir dir_;
  SimBoard board_{dir_.path()};
  std::unique_ptr<HostLink> link_;
};

TEST_F(ExchangeTest, FreshDeviceRefusesTheIdentityCommands) {
  struct Case {
    CoreTransaction t;
    CoreApiResult expected;
  };
  const Case cases[] = {
      {transaction(16, 0x01), resultFor(0x01, 13)},
      {transaction(49, 0x03, "ignored"), resultFor(0x03, 13)},
      {transaction(50, 0x04), resultFor(0x04, 25)},
      {transaction(68, 0x05, "\x1D\x2B"), resultFor(0x05, 38)},
      {transaction(68, 0x06, "\x1D"), resultFor(0x06, 22)},
      {transaction(51, 0x07), resultFor(0x07, 0, kVersion)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.t.command()));
    EXPECT_EQ(handle(c.t), c.expected);
  }
  // 48 asks the core for the printer state first, whatever follows.
  FakeCore core([](const CoreTransaction&) { return CoreApiResult(0); });
  EXPECT_EQ(handle(transaction(48, 0x02)), resultFor(0x02, 13));
}

TEST_F(ExchangeTest, StatusCarriesTheShiftAndTheCycleRecord) {
  identityStore().publish(sealedModel("0123456789"));
  FrStatus::setFlags(FrStatus::kShiftOpen | FrStatus::kCardPresent);
  FrStatus::setShiftNumber(0x0102);
  FrStatus::setReceiptNumber(0x0304);
  FrStatus::setOpenDocNumber(0x0A0B0C0D);
  FrStatus::setOpenTime(0x11121314);
  FrStatus::setLastShiftDocNumber(0x21222324);
  FrStatus::setCloseTime(0x31323334);
  FrStatus::setCash(0x4142434445464748);
  const std::string cycle(
      "\x0D\x0C\x0B\x0A\x14\x13\x12\x11\x24\x23\x22\x21\x34\x33\x32\x31"
      "\x48\x47\x46\x45\x44\x43\x42\x41",
      24);

  EXPECT_EQ(handle(transaction(16, 77)),
            resultFor(77, 0, std::string("\x01\x02\x01\x04\x03", 5) + cycle));

  FrStatus::clearFlags(FrStatus::kShiftOpen);
  EXPECT_EQ(handle(transaction(16, 78)).data(), std::string("\x00\x02\x01\x04\x03", 5) + cycle);
}

TEST_F(ExchangeTest, ExtendedStatusQueriesThePrinterFirstAndResetsTheMark) {
  identityStore().publish(sealedModel("12345"));
  FrStatus::setFlags(FrStatus::kUsableArchive);
  FrStatus::setMark(7);
  FakeCore core([](const CoreTransaction&) { return CoreApiResult(53, "discarded"); });

  CoreApiResult r = handle(transaction(48, 0xCAFE, "p"));

  ASSERT_EQ(core.seen().size(), 1u);
  EXPECT_EQ(core.seen()[0], transaction(192, 0xCAFE, "p"));
  std::string status("\x10\x00\x00\x32", 4);
  status += std::string(17, '\0');
  EXPECT_EQ(r, resultFor(0xCAFE, 0, "12345" + status));
  EXPECT_EQ(FrStatus::mark(), 50);
}

TEST_F(ExchangeTest, ModelRecordAndDeviceIdentity) {
  ModelData model = sealedModel("0123456789");
  identityStore().publish(model);
  identityStore().setDeviceKey(kKey);

  CoreApiResult r = handle(transaction(49, 9));
  EXPECT_EQ(r, resultFor(9, 0, model.bytes().substr(0, 44)));
  EXPECT_EQ(r.data().substr(0, 12),
            "\x13\x82"
            "0123456789");

  EXPECT_EQ(handle(transaction(50, 10)),
            resultFor(10, 0, kVersion + std::string("\x3E\0\0\0\0\0\0\0", 8) + kKey));
}

TEST_F(ExchangeTest, VersionWhateverThePayload) {
  for (const std::string& payload : {std::string(), std::string("x"), std::string(1000, 'p')}) {
    EXPECT_EQ(handle(transaction(51, 11, payload)), resultFor(11, 0, kVersion));
  }
}

TEST_F(ExchangeTest, RegistrationItemByTag) {
  identityStore().publish(sealedRegistration());
  struct Case {
    std::string payload;
    CoreApiResult expected;
  };
  const Case cases[] = {
      {std::string("\x1D\x2B", 2),
       resultFor(12, 0, std::string("\x1D\x2B\x11\x00", 4) + "1234567890123456" + '\0')},
      {std::string("\x04\x2B", 2),
       resultFor(12, 0, std::string("\x04\x2B\x04\x00\x00\x10\x5E\x5F", 8))},
      {std::string("\x01\x00", 2), resultFor(12, 0)},  // not a field of the record
      {std::string("\x00\x00", 2), resultFor(12, 0)},
      {std::string(), resultFor(12, 22)},
      {std::string("\x1D", 1), resultFor(12, 22)},
      {std::string("\x1D\x2B\x00", 3), resultFor(12, 22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    EXPECT_EQ(handle(transaction(68, 12, c.payload)), c.expected);
  }
}

TEST_F(ExchangeTest, OtherCommandsGoToTheCore) {
  FakeCore core([](const CoreTransaction& t) {
    return CoreApiResult(t.command() == 21 ? 7 : 10, "from core");
  });
  EXPECT_EQ(handle(transaction(21, 0x1234, "abc")), resultFor(0x1234, 7, "from core"));
  EXPECT_EQ(handle(transaction(100, 0x1235)), resultFor(0x1235, 10, "from core"));
  std::vector<CoreTransaction> seen = core.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], transaction(21, 0x1234, "abc"));
}

// The route the line gives a command is what reaches the core: nothing for
// a local command, the printer status first for 48, the command itself for
// any other.
TEST_F(ExchangeTest, RouteSaysWhatReachesTheCore) {
  identityStore().publish(sealedModel("0123456789"));
  FakeCore core([](const CoreTransaction&) { return CoreApiResult(0); });
  std::vector<uint8_t> reached;
  for (uint8_t code : {16, 48, 49, 50, 51, 68, 21, 192, 100}) {
    SCOPED_TRACE(static_cast<int>(code));
    const size_t before = core.seen().size();
    handle(transaction(code, 0x700u + code, "pp"));
    const std::vector<CoreTransaction> seen = core.seen();
    const HostLink::Route route = HostLink::routeOf(code);
    std::vector<uint8_t> expected;
    if (!route.local) expected.push_back(code);
    if (route.coreFirst != 0) expected.push_back(route.coreFirst);
    std::vector<uint8_t> got;
    for (size_t i = before; i < seen.size(); ++i) got.push_back(seen[i].command());
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(HostLink::routeOf(48).coreFirst, 192);
  EXPECT_TRUE(HostLink::routeOf(16).local);
  EXPECT_FALSE(HostLink::routeOf(192).local);
}

TEST_F(ExchangeTest, WithoutACoreForwardedCommandsAnswer10AtOnce) {
  identityStore().publish(sealedModel("0123456789"));
  const auto noCore = HostLink::CoreMode::kWithoutCore;
  for (uint8_t code : {21, 100, 192, 0}) {
    EXPECT_EQ(handle(transaction(code, 0x500u + code, "x"), noCore), resultFor(0x500u + code, 10));
  }
  // 48 does not wait for a printer query that nobody would answer.
  EXPECT_EQ(handle(transaction(48, 0x600), noCore).code(), 0);
  EXPECT_EQ(CoreQueue().size(), 0u);
}

// The far end of a line for the loop: a pseudo-terminal whose slave is raw
// before the link opens it, so that nothing the host writes early is echoed.
class Host {
 public:
  Host() { EXPECT_TRUE(pty_.ok()) << pty_.error(); }

  const std::string& line() const { return pty_.slavePath(); }

  void write(std::string_view bytes) { ASSERT_TRUE(test::writeAll(pty_.master(), bytes)); }
  std::string read(size_t n, int timeoutMs = 5000) {
    return test::readFor(pty_.master(), n, timeoutMs);
  }

  std::string answerFrame() {
    std::string head = read(3);
    if (head.size() < 3) return head;
    return head + read(loadU16(head, 1) + 2);
  }

 private:
  PseudoTerminalPair pty_;
};

// The loop on a real line, reached through a link that the test can
// re-point; the test plays the host.
class LoopTest : public ExchangeTest {
 protected:
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    identityStore().publish(sealedModel("0123456789"));
    linkPath_ = dir_.file("host");
  }
  void TearDown() override { stopLoop(); }

  void pointLineAt(const Host& host) {
    std::string tmp = linkPath_ + ".new";
    std::filesystem::create_symlink(host.line(), tmp);
    std::filesystem::rename(tmp, linkPath_);
  }

  void startLoop() {
    loopLink_ = std::make_unique<HostLink>(board_, linkPath_);
    loop_ = std::thread([this] { loopLink_->run(); });
  }

  void stopLoop() {
    if (!loop_.joinable()) return;
    loopLink_->stop();
    loop_.join();
  }

  static std::string answerFrameOf(const CoreApiResult& r) { return encodeFrame(answerBody(r)); }

  std::string linkPath_;
  std::unique_ptr<HostLink> loopLink_;
  std::thread loop_;
};

TEST_F(LoopTest, AnswersEachRequestOnceAndStops) {
  Host host;
  pointLineAt(host);
  FakeCore core([](const CoreTransaction&) { return CoreApiResult(10); });
  ::testing::internal::CaptureStdout();
  startLoop();

  host.write("\x05");
  EXPECT_EQ(host.answerFrame(), answerFrameOf(CoreApiResult(17)));
  host.write(requestFrame(51, 0x01020304, "any"));
  EXPECT_EQ(host.answerFrame(), answerFrameOf(resultFor(0x01020304, 0, kVersion)));
  host.write(requestFrame(100, 0x0A));
  EXPECT_EQ(host.answerFrame(), answerFrameOf(resultFor(0x0A, 10)));
  std::string bad = requestFrame(51, 5);
  bad.back() ^= 0x01;
  host.write(bad);
  EXPECT_EQ(host.answerFrame(), answerFrameOf(CoreApiResult(9)));

  stopLoop();
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.substr(0, 3), "<< ") << log;  // the resend byte, and nothing else
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  EXPECT_EQ(host.read(1, 50), "");
  EXPECT_EQ(core.seen().size(), 1u);
}

TEST_F(LoopTest, ReopensAFailedLineAndLogsOncePerFailureStreak) {
  ::testing::internal::CaptureStdout();
  // No line yet: the loop keeps trying, once a second, silently after the
  // first failure.
  startLoop();
  std::this_thread::sleep_for(HostLink::kReopenPause * 3 / 2);

  auto first = std::make_unique<Host>();
  pointLineAt(*first);
  first->write(requestFrame(51, 0x01020304));
  EXPECT_EQ(first->answerFrame(), answerFrameOf(resultFor(0x01020304, 0, kVersion)));

  // The host hangs up; the loop opens the line afresh and finds a new one.
  Host second;
  first.reset();
  pointLineAt(second);
  second.write(requestFrame(51, 6));
  EXPECT_EQ(second.answerFrame(), answerFrameOf(resultFor(6, 0, kVersion)));

  stopLoop();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "read 104 EMPTY BUF\nread 104 3304030201\n");
}

// A line that opens but whose reads fail at once after each opening (a
// gadget line without its USB host) is reopened once a second, as a line
// that does not open, not fifty times a second. The line is hung up over
// and over; the opens of the link are counted by the closes of its
// descriptors, the only ones open for writing.
TEST_F(LoopTest, ALineFailingAtOnceAfterEachOpeningIsReopenedOnceASecond) {
  Host host;
  pointLineAt(host);
  auto hangUp = [&host] {
    const int fd = ::open(host.line().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const bool done = fd >= 0 && ::ioctl(fd, TIOCVHANGUP) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  };
  if (!hangUp()) GTEST_SKIP() << "hanging up a terminal needs CAP_SYS_ADMIN";
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, host.line().c_str(), IN_CLOSE_WRITE), 0);

  // Events are read as they come: identical ones left unread merge.
  int closes = 0;
  auto countCloses = [watch, &closes] {
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        closes += (event->mask & IN_CLOSE_WRITE) != 0;
        at += sizeof(inotify_event) + event->len;
      }
    }
  };
  ::testing::internal::CaptureStdout();
  startLoop();
  const auto end = std::chrono::steady_clock::now() + HostLink::kReopenPause * 5 / 2;
  while (std::chrono::steady_clock::now() < end) {
    hangUp();
    countCloses();
    std::this_thread::sleep_for(1ms);
  }
  stopLoop();
  countCloses();
  ::testing::internal::GetCapturedStdout();
  ::close(watch);
  // Opened at once after the first failure, then once a second: at most
  // five in two and a half seconds (some fifty before).
  EXPECT_GE(closes, 2);
  EXPECT_LE(closes, 5);
}

}  // namespace
}  // namespace fr
