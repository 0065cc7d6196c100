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
  // How many times to ask for the last answer before giving up. With the
  // timeout, the whole wait is 40 s: about twice the slowest answer the
  // register gives (19 s, a print with the printer silent), so a slow answer
  // is waited for while a lost one is asked for again after 5 s.
  int resendAttempts = 7;
};

// A wait for an answer that has lasted long: sent once it passes
// kSlowAnswerMs, and again each time the client asks with 0x05.
struct WaitNotice {
  uint8_t command = 0;
  int waitedMs = 0;
  int resends = 0;  // 0x05 sent so far for this request
  int maxResends = 0;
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

  // Reads answer frames until one is taken or the timeout passes. With
  // anyId every answer is taken; otherwise only one carrying id, and the
  // last answer without an id is kept in *unclaimed.
  Wait await(uint32_t id, bool anyId, uint8_t command, Answer* answer,
             std::optional<Answer>* unclaimed);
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
  // The request in flight: when it was sent, and whether its first notice
  // of a long wait is still to come.
  std::chrono::steady_clock::time_point sentAt_;
  bool slowNoticePending_ = false;
};

}  // namespace fr::host
