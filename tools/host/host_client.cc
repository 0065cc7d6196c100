#include "tools/host/host_client.h"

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

std::string noAnswerText(uint8_t command, uint32_t id, int resends,
                         const std::optional<Answer>& unclaimed) {
  std::string text = "no answer to command " + std::to_string(command) + " (id " +
                     std::to_string(id) + "), also after " + std::to_string(resends) +
                     " requests for the last answer";
  if (unclaimed) {
    return text + "; the register answered " + answerCodeText(0, unclaimed->code) +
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
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Wait::kTimedOut;
    std::string bytes;
    if (!line_.read(&bytes, static_cast<int>(left.count()))) return Wait::kLineFailed;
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
  std::optional<Answer> unclaimed;
  CallResult result;
  for (int attempt = 0; attempt <= options_.resendAttempts; ++attempt) {
    if (attempt > 0 && !sendResend(command)) return lineFailure();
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

CallResult HostClient::lastAnswer() {
  line_.discardInput();
  assembler_.clear();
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
