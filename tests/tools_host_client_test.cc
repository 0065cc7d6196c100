#include "tools/host/host_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/scripted_register.h"
#include "tools/host/answer_times.h"
#include "tools/host/serial_line.h"

namespace fr::host {
namespace {

using fr::test::ScriptedRegister;

// Tests without a good answer go through all waits and resend attempts, so larger values slow the
// suite down directly.
constexpr ClientOptions kQuick = {100, 2};

class ToolsHostClient : public ::testing::Test {
 protected:
  // Opens the register's port and makes a client starting at id 41.
  void connect(ScriptedRegister& reg) {
    std::string error;
    line_ = SerialLine::open(reg.port(), &error);
    ASSERT_NE(line_, nullptr) << error;
    client_ = std::make_unique<HostClient>(*line_, kQuick, 41);
  }

  // Declared before the client, which works on this line, so that the client is destroyed first.
  std::unique_ptr<SerialLine> line_;
  std::unique_ptr<HostClient> client_;
};

TEST_F(ToolsHostClient, AnswerWithTheRequestsIdIsTaken) {
  ScriptedRegister reg(fr::test::answering([](const Request& r) {
    // Echoes the command number as data: 51 is 0x33.
    return std::make_pair(uint8_t{0}, std::string(1, static_cast<char>(r.command)));
  }));
  connect(reg);
  CallResult r = client_->call(51, "");
  ASSERT_TRUE(r.answered()) << r.error;
  EXPECT_EQ(r.answer.id, 41u);
  EXPECT_EQ(r.answer.data, "\x33");
  // The next request carries the next id.
  r = client_->call(16, "");
  ASSERT_TRUE(r.answered());
  EXPECT_EQ(r.answer.id, 42u);
  EXPECT_EQ(reg.resends(), 0);
}

// The payload is that of a receipt close, which must not be executed twice. So the test demands
// one request and one resend, and the answer that comes late still has to carry id 41.
TEST_F(ToolsHostClient, SwallowedAnswerIsFetchedWithResendNotByRepeating) {
  Request last;
  ScriptedRegister reg([&last](const ScriptedRegister::Event& e) -> std::string {
    if (!e.resend) {
      last = e.request;  // executed, but the answer is lost
      return std::string();
    }
    return answerFrame(0, last.id, "done");
  });
  connect(reg);
  CallResult r = client_->call(22, std::string(16, '\0'));
  ASSERT_TRUE(r.answered()) << r.error;
  EXPECT_EQ(r.answer.id, 41u);
  EXPECT_EQ(r.answer.data, "done");
  EXPECT_EQ(reg.requests(), 1);
  EXPECT_EQ(reg.resends(), 1);
}

TEST_F(ToolsHostClient, ResentAnswerOfAnotherRequestIsNotTaken) {
  // The register's last answer belongs to an earlier request: the request
  // in flight never arrived. The client gives up without sending it again.
  ScriptedRegister reg([](const ScriptedRegister::Event& e) -> std::string {
    // Id 7 does not match the 41 in flight, so the answer is turned down at both resend attempts.
    return e.resend ? answerFrame(0, 7, "old") : std::string();
  });
  connect(reg);
  CallResult r = client_->call(22, std::string(16, '\0'));
  EXPECT_EQ(r.status, CallResult::Status::kNoAnswer);
  // The client cannot tell a lost request from a lost answer, and the error has to leave that open
  // for the caller.
  EXPECT_NE(r.error.find("may have been executed"), std::string::npos) << r.error;
  EXPECT_EQ(reg.requests(), 1);
  EXPECT_EQ(reg.resends(), kQuick.resendAttempts);
}

TEST_F(ToolsHostClient, StaleLinkAndCorruptAnswersAreSkipped) {
  // The three unusable answers and the good one arrive together. Skipping must not end the wait,
  // which is why no resend is expected. The late answer has id 40, one below the request's.
  ScriptedRegister reg([](const ScriptedRegister::Event& e) -> std::string {
    if (e.resend) return std::string();
    std::string corrupt = answerFrame(0, e.request.id, "x");
    corrupt.back() ^= 0x01;
    // An earlier request's late answer, a link answer without an id, a frame
    // with a wrong CRC, then the real answer.
    return answerFrame(0, e.request.id - 1, "stale") + answerFrame(9, 0, "") + corrupt +
           answerFrame(0, e.request.id, "mine");
  });
  connect(reg);
  CallResult r = client_->call(16, "");
  ASSERT_TRUE(r.answered()) << r.error;
  EXPECT_EQ(r.answer.data, "mine");
  EXPECT_EQ(reg.resends(), 0);
}

TEST_F(ToolsHostClient, LinkAnswerWithoutIdIsReportedButNotTaken) {
  // The same link answer comes back for the request and for the resends. The call ends as
  // unanswered, but the code it saw is kept in the error text.
  ScriptedRegister reg([](const ScriptedRegister::Event&) { return answerFrame(9, 0, ""); });
  connect(reg);
  CallResult r = client_->call(16, "");
  EXPECT_EQ(r.status, CallResult::Status::kNoAnswer);
  EXPECT_NE(r.error.find("9 frame checksum wrong"), std::string::npos) << r.error;
  EXPECT_EQ(reg.requests(), 1);
}

TEST_F(ToolsHostClient, ARegisterThatWasNotUpYetIsToldFromARefusal) {
  // The request went out before the register opened its line; it started
  // since and has no answer to give again.
  ScriptedRegister reg([](const ScriptedRegister::Event& e) -> std::string {
    return e.resend ? answerFrame(17, 0, "") : std::string();
  });
  connect(reg);
  CallResult r = client_->call(16, "");
  EXPECT_EQ(r.status, CallResult::Status::kNoAnswer);
  EXPECT_NE(r.error.find("17 no answer sent yet: it was not up yet"), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find("refused"), std::string::npos) << r.error;
}

TEST_F(ToolsHostClient, LastAnswerTakesWhateverComes) {
  ScriptedRegister reg([](const ScriptedRegister::Event& e) -> std::string {
    return e.resend ? answerFrame(17, 0, "") : std::string();
  });
  connect(reg);
  // Sends only the resend byte and has no request id to compare with, so even an answer with id 0
  // is accepted.
  CallResult r = client_->lastAnswer();
  ASSERT_TRUE(r.answered()) << r.error;
  EXPECT_EQ(r.answer.code, 17);
  EXPECT_EQ(reg.requests(), 0);
}

TEST_F(ToolsHostClient, OverlongPayloadIsNotSent) {
  ScriptedRegister reg([](const ScriptedRegister::Event&) { return std::string(); });
  connect(reg);
  // One byte over the limit. The check comes before the write, so nothing reaches the port.
  CallResult r = client_->call(196, std::string(kMaxRequestPayload + 1, 'x'));
  EXPECT_EQ(r.status, CallResult::Status::kPayloadTooLong);
  EXPECT_EQ(reg.received(), "");
}

// Waiting for the worst case: past its resends the client goes on asking,
// ever less often, for as long as the register may take for the request,
// and says how long that is.
TEST_F(ToolsHostClient, WorstCaseWaitGoesOnPastTheResends) {
  Request last;
  int resends = 0;
  // The register answers at last, long after the fixed wait would have
  // given up (100 ms, then twice 100 ms more).
  ScriptedRegister reg([&](const ScriptedRegister::Event& e) -> std::string {
    if (!e.resend) {
      last = e.request;
      return std::string();
    }
    return ++resends == 4 ? answerFrame(0, last.id, "late") : std::string();
  });
  std::string error;
  line_ = SerialLine::open(reg.port(), &error);
  ASSERT_NE(line_, nullptr) << error;
  ClientOptions options = kQuick;
  options.waitForWorstCase = true;
  HostClient client(*line_, options, 41);
  std::vector<WaitNotice> notices;
  client.setWaitObserver([&](const WaitNotice& n) { notices.push_back(n); });
  CallResult r = client.call(195, std::string(4, '\0'));
  ASSERT_TRUE(r.answered()) << r.error;
  EXPECT_EQ(r.answer.data, "late");
  EXPECT_EQ(reg.resends(), 4);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().resends, 4);
  EXPECT_EQ(notices.back().maxResends, -1);
  EXPECT_EQ(notices.back().limitMs,
            worstAnswerTime(195, std::string(4, '\0')).worst.count() + kWorstCaseMarginMs);
  // The gaps grew past the resends: 100, 100, 200 ms before the fourth.
  EXPECT_GE(notices.back().waitedMs, 400);
}

TEST(ToolsHostClientIds, IdsAreNeverZero) {
  // A line that fails every operation is enough, since only the numbering matters here.
  struct NoLine : HostLine {
    bool write(std::string_view) override { return false; }
    bool read(std::string*, int) override { return false; }
    void discardInput() override {}
  } line;
  // The call uses up the highest id even though the write fails. The next would wrap to 0, which
  // answers use when they belong to no request, so it is skipped and 1 follows.
  HostClient wrapping(line, kQuick, 0xFFFFFFFFu);
  wrapping.call(16, "");
  EXPECT_EQ(wrapping.nextId(), 1u);
  HostClient random(line, kQuick);
  EXPECT_NE(random.nextId(), 0u);
}

}  // namespace
}  // namespace fr::host
