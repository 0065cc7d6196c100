#include "tools/host/host_client.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"

namespace fr::host {
namespace {

uint32_t randomId() {
  std::random_device rd;
  std::uniform_int_distribution<uint32_t> dist(1, 0xFFFFFFF0u);
  return dist(rd);
}

CallResult failure(CallResult::Status status, std::string error) {
  CallResult r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

CallResult lineFailure() {
  return failure(CallResult::Status::kLineError, "the host line failed");
}

// What a register that has given no answer since it started says to 0x05.
constexpr uint8_t kNoAnswerSentYet = 17;

std::string noAnswerText(uint8_t command, uint32_t id, int resends,
                         const std::optional<Answer>& unclaimed) {
  std::string text = "no answer to command " + std::to_string(command) + " (id " +
                     std::to_string(id) + "), also after " + std::to_string(resends) +
                     " requests for the last answer";
  if (unclaimed && unclaimed->code == kNoAnswerSentYet) {
    // The request came before the register opened its line.
    return text + "; the register answered " + answerCodeLine(kResendByte, kNoAnswerSentYet) +
           ": it was not up yet when the request was sent, so it was not executed; send it again";
  }
  if (unclaimed) {
    return text + "; the register answered " + answerCodeLine(0, unclaimed->code) +
           " without an id, so the request was probably refused";
  }
  return text + "; it may have been executed: check the register's state before repeating it";
}

}  // namespace

HostClient::HostClient(HostLine& line, ClientOptions options, uint32_t firstId)
    : line_(line), options_(options), nextId_(firstId != 0 ? firstId : randomId()) {}

uint32_t HostClient::takeId() {
  uint32_t id = nextId_;
  if (++nextId_ == 0) nextId_ = 1;
  return id;
}

void HostClient::observe(LineEvent::Kind kind, std::string_view bytes, uint8_t command) {
  if (observer_) observer_(LineEvent{kind, std::string(bytes), command});
}

bool HostClient::send(LineEvent::Kind kind, std::string bytes, uint8_t command) {
  observe(kind, bytes, command);
  return line_.write(bytes);
}

bool HostClient::sendResend(uint8_t command) {
  return send(LineEvent::Kind::kSentResend, std::string(1, static_cast<char>(kResendByte)),
              command);
}

HostClient::Wait HostClient::await(uint32_t id, bool anyId, uint8_t command, Answer* answer,
                                   std::optional<Answer>* unclaimed) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
  const Clock::time_point slowAt = sentAt_ + std::chrono::milliseconds(kSlowAnswerMs);
  for (;;) {
    std::string piece;
    FrameAssembler::Result r;
    while ((r = assembler_.next(&piece)) != FrameAssembler::Result::kIncomplete) {
      if (r == FrameAssembler::Result::kStray) {
        observe(LineEvent::Kind::kReceivedStray, piece, command);
        continue;
      }
      observe(LineEvent::Kind::kReceivedFrame, piece, command);
      Answer a;
      if (!parseAnswerBody(FrameAssembler::bodyOf(piece), &a)) continue;
      if (anyId || (a.hasId && a.id == id)) {
        *answer = std::move(a);
        return Wait::kAnswered;
      }
      // An answer without an id is the link's own, for a frame it refused;
      // that may have been bytes before the request, so it answers nothing.
      if (!a.hasId || a.id == 0) *unclaimed = a;
    }
    const Clock::time_point now = Clock::now();
    if (slowNoticePending_ && now >= slowAt) {
      slowNoticePending_ = false;
      noticeWait(command, 0);
    }
    // Wake up for the notice when it comes before the deadline.
    const Clock::time_point until = slowNoticePending_ ? std::min(deadline, slowAt) : deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) return Wait::kTimedOut;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    std::string bytes;
    if (!line_.read(&bytes, static_cast<int>(std::max<int64_t>(wait.count(), 1)))) {
      return Wait::kLineFailed;
    }
    assembler_.append(bytes);
  }
}

CallResult HostClient::call(uint8_t command, std::string_view payload) {
  if (payload.size() > kMaxRequestPayload) {
    return failure(CallResult::Status::kPayloadTooLong,
                   "a payload of " + std::to_string(payload.size()) +
                       " bytes is longer than the register reads (" +
                       std::to_string(kMaxRequestPayload) + ")");
  }
  const uint32_t id = takeId();
  // Answers left over from an earlier exchange must not be taken for this one's.
  line_.discardInput();
  assembler_.clear();
  if (!send(LineEvent::Kind::kSentRequest, requestFrame(command, id, payload), command)) {
    return lineFailure();
  }
  sentAt_ = std::chrono::steady_clock::now();
  slowNoticePending_ = true;
  std::optional<Answer> unclaimed;
  CallResult result;
  for (int attempt = 0; attempt <= options_.resendAttempts; ++attempt) {
    if (attempt > 0) {
      if (!sendResend(command)) return lineFailure();
      slowNoticePending_ = false;
      noticeWait(command, attempt);
    }
    Wait w = await(id, false, command, &result.answer, &unclaimed);
    if (w == Wait::kLineFailed) return lineFailure();
    if (w == Wait::kAnswered) {
      result.status = CallResult::Status::kAnswered;
      return result;
    }
  }
  return failure(CallResult::Status::kNoAnswer,
                 noAnswerText(command, id, options_.resendAttempts, unclaimed));
}

void HostClient::noticeWait(uint8_t command, int resends) {
  if (!waitObserver_) return;
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - sentAt_);
  waitObserver_(
      WaitNotice{command, static_cast<int>(waited.count()), resends, options_.resendAttempts});
}

CallResult HostClient::lastAnswer() {
  line_.discardInput();
  assembler_.clear();
  sentAt_ = std::chrono::steady_clock::now();
  slowNoticePending_ = true;
  if (!sendResend(kResendByte)) return lineFailure();
  std::optional<Answer> unclaimed;
  CallResult result;
  switch (await(0, true, kResendByte, &result.answer, &unclaimed)) {
    case Wait::kAnswered:
      result.status = CallResult::Status::kAnswered;
      return result;
    case Wait::kLineFailed:
      return lineFailure();
    case Wait::kTimedOut:
      break;
  }
  return failure(CallResult::Status::kNoAnswer, "no answer to the request for the last answer");
}

}  // namespace fr::host
