// The host's side of the exchange: one request, one answer.
//
// Every request carries a transaction id chosen here (never 0; the first is
// random, later ones count up), and the answer is taken only when it carries
// that id. When no answer comes in time, the client asks the register for its
// last answer again (the byte 0x05) instead of repeating the request, and
// takes the resent answer only when its id matches; it does so a bounded
// number of times and then gives up. So a lost answer never makes the client
// send a fiscal command twice: when it gives up, the request may or may not
// have been executed, and the caller has to look at the register's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tools/host/frame.h"
#include "tools/host/host_line.h"

namespace fr::host {

struct ClientOptions {
  // How long to wait for an answer, after the request and after each 0x05.
  int timeoutMs = 5000;
  // How many times to ask for the last answer before giving up: with the
  // timeout, 40 s in all, so that a lost answer is asked for again after
  // 5 s and a register that is gone is found out in 40 s.
  int resendAttempts = 7;
  // Wait at least as long as the register may take for the request at
  // worst (answer_times.h), and kWorstCaseMarginMs more: beyond the
  // resendAttempts the client goes on asking with 0x05, each time after
  // twice the wait before, at most kLongestResendGapMs. A request whose
  // worst case has no bound (the control tape) is waited for without limit.
  bool waitForWorstCase = false;
};
inline constexpr int kWorstCaseMarginMs = 5000;
inline constexpr int kLongestResendGapMs = 30000;

// A wait for an answer that has lasted long: sent once it passes
// kSlowAnswerMs, and again each time the client asks with 0x05.
struct WaitNotice {
  uint8_t command = 0;
  int64_t waitedMs = 0;
  int resends = 0;     // 0x05 sent so far for this request
  int maxResends = 0;  // how many at most; -1: as many as the wait takes
  // The longest the client waits for this answer; -1: no limit.
  int64_t limitMs = 0;
};
inline constexpr int kSlowAnswerMs = 1000;

// What passed over the line, for a trace: a whole frame, a lone control
// byte, or bytes that belong to no frame.
struct LineEvent {
  enum class Kind { kSentRequest, kSentResend, kReceivedFrame, kReceivedStray };
  Kind kind;
  std::string bytes;
  // The command of the request in flight, to name the answer's fields.
  uint8_t command = 0;
};

struct CallResult {
  enum class Status {
    kAnswered,        // answer holds the register's answer to this request
    kNoAnswer,        // nothing with the request's id came back; see error
    kLineError,       // the line failed; see error
    kPayloadTooLong,  // nothing was sent
  };
  Status status = Status::kNoAnswer;
  Answer answer;
  std::string error;

  bool answered() const { return status == Status::kAnswered; }
};

class HostClient {
 public:
  // firstId 0 draws a random first id.
  HostClient(HostLine& line, ClientOptions options, uint32_t firstId = 0);

  // Receives every line event, for example to print a trace.
  void setObserver(std::function<void(const LineEvent&)> observer) {
    observer_ = std::move(observer);
  }

  // Sends the request with a new id and waits for its answer.
  CallResult call(uint8_t command, std::string_view payload);

  // Asks once for the register's last answer and takes whatever answer
  // frame comes back.
  CallResult lastAnswer();

  // Receives the notices of long waits, for example to tell a person.
  void setWaitObserver(std::function<void(const WaitNotice&)> observer) {
    waitObserver_ = std::move(observer);
  }

  // The id the next request will carry.
  uint32_t nextId() const { return nextId_; }

 private:
  enum class Wait { kAnswered, kTimedOut, kLineFailed };

  using Clock = std::chrono::steady_clock;

  // Reads answer frames until one is taken or the deadline passes. With
  // anyId every answer is taken; otherwise only one carrying id, and the
  // last answer without an id is kept in *unclaimed.
  Wait await(uint32_t id, bool anyId, uint8_t command, Clock::time_point deadline, Answer* answer,
             std::optional<Answer>* unclaimed);
  // How long to wait for the answer to this request in all; -1: no limit.
  int64_t waitLimitMs(uint8_t command, std::string_view payload) const;
  // Sends the notice of a long wait when it is due.
  void noticeWait(uint8_t command, int resends);
  bool send(LineEvent::Kind kind, std::string bytes, uint8_t command);
  bool sendResend(uint8_t command);
  void observe(LineEvent::Kind kind, std::string_view bytes, uint8_t command);
  uint32_t takeId();

  HostLine& line_;
  ClientOptions options_;
  uint32_t nextId_;
  FrameAssembler assembler_;
  std::function<void(const LineEvent&)> observer_;
  std::function<void(const WaitNotice&)> waitObserver_;
  // The request in flight: when it was sent, how long it is waited for, and
  // whether its first notice of a long wait is still to come.
  Clock::time_point sentAt_;
  int64_t limitMs_ = 0;
  int maxResends_ = 0;
  bool slowNoticePending_ = false;
};

}  // namespace fr::host
