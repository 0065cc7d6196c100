/*
 * Carries out one exchange at a time with the register: it sends a request, waits for the answer
 * with the same id, and asks for the last answer again when none comes. The request frame is
 * written once per call and only the resend byte is repeated, so waiting longer cannot make the
 * register execute a command twice. Bytes pass from the line into the assembler, and await sorts
 * the frames cut from it into the wanted answer, unclaimed ones and leftovers. The send time,
 * limits and pending slow notice are members reset at the start of each exchange, so exchanges
 * must not overlap.
 */
#include "tools/host/host_client.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "tools/host/answer_codes.h"
#include "tools/host/answer_times.h"
#include "tools/host/commands.h"

namespace fr::host {
namespace {

// Starts at 1 because await treats id 0 as belonging to no request.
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

// Picks the ending by what is known about execution: code 17 means the request was not executed,
// another unclaimed answer means it was probably refused, and with no answer at all the command
// may have been carried out, so the text warns against simply repeating it.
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
  // After 0xFFFFFFFF the counter wraps to 0, which is skipped, so the next id is 1.
  if (++nextId_ == 0) nextId_ = 1;
  return id;
}

void HostClient::observe(LineEvent::Kind kind, std::string_view bytes, uint8_t command) {
  if (observer_) observer_(LineEvent{kind, std::string(bytes), command});
}

bool HostClient::send(LineEvent::Kind kind, std::string bytes, uint8_t command) {
  // Observed before the write, so the trace also shows a frame whose write then fails.
  observe(kind, bytes, command);
  return line_.write(bytes);
}

bool HostClient::sendResend(uint8_t command) {
  return send(LineEvent::Kind::kSentResend, std::string(1, static_cast<char>(kResendByte)),
              command);
}

// Returns the first answer with the given id, or with anyId the first that parses. The deadline is
// checked only after the buffered frames are used up, so an answer that has already arrived is not
// lost to a timeout. The latest answer with no id or id 0 is left in *unclaimed for the error
// text; one with another id, such as a late answer to an earlier request, is dropped.
HostClient::Wait HostClient::await(uint32_t id, bool anyId, uint8_t command,
                                   Clock::time_point deadline, Answer* answer,
                                   std::optional<Answer>* unclaimed) {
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
    // Tested against the deadline and not against the wake-up time, so waking for the slow notice
    // does not end the wait.
    if (left.count() <= 0) return Wait::kTimedOut;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    std::string bytes;
    // A remainder under one millisecond is cut to 0 by the cast; waiting at least 1 ms keeps the
    // loop from spinning until the notice is due.
    if (!line_.read(&bytes, static_cast<int>(std::max<int64_t>(wait.count(), 1)))) {
      return Wait::kLineFailed;
    }
    assembler_.append(bytes);
  }
}

// The longest a call may wait, or -1 for no limit. With a timeout of 1000 ms and 3 resends the
// fixed part is 1000 * 4 = 4000 ms; when waiting for the worst case, the command's own worst time
// plus a margin replaces it if that is longer.
int64_t HostClient::waitLimitMs(uint8_t command, std::string_view payload) const {
  const int64_t fixed = static_cast<int64_t>(options_.timeoutMs) * (options_.resendAttempts + 1);
  if (!options_.waitForWorstCase) return fixed;
  const AnswerTime t = worstAnswerTime(command, payload);
  if (!t.bounded) return -1;
  return std::max<int64_t>(fixed, t.worst.count() + kWorstCaseMarginMs);
}

CallResult HostClient::call(uint8_t command, std::string_view payload) {
  // Checked before an id is taken or anything is sent. The body adds 5 bytes of command and id, so
  // 1019 bytes of payload just fit into 1024.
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
  sentAt_ = Clock::now();
  slowNoticePending_ = true;
  limitMs_ = waitLimitMs(command, payload);
  maxResends_ = options_.waitForWorstCase ? -1 : options_.resendAttempts;
  // Empty when there is no limit: the loop then ends only with an answer or a failed line.
  const std::optional<Clock::time_point> end =
      limitMs_ < 0 ? std::nullopt : std::optional(sentAt_ + std::chrono::milliseconds(limitMs_));
  std::optional<Answer> unclaimed;
  CallResult result;
  int resends = 0;
  int64_t gapMs = options_.timeoutMs;
  for (;;) {
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(gapMs);
    // The overall end also cuts the last gap short, so a lengthened gap cannot pass the limit.
    if (end) until = std::min(until, *end);
    Wait w = await(id, false, command, until, &result.answer, &unclaimed);
    if (w == Wait::kLineFailed) return lineFailure();
    if (w == Wait::kAnswered) {
      result.status = CallResult::Status::kAnswered;
      return result;
    }
    if (end && Clock::now() >= *end) break;
    if (!options_.waitForWorstCase && resends == options_.resendAttempts) break;
    if (!sendResend(command)) return lineFailure();
    // The resend notice below already tells the observer about the wait, so the slow notice is no
    // longer needed.
    slowNoticePending_ = false;
    noticeWait(command, ++resends);
    // Past the first resends the register is busy rather than the answer
    // lost: ask ever less often, so as not to pile requests on its line.
    if (resends >= options_.resendAttempts) {
      // With a 1000 ms timeout and 3 attempts, resends go out after 1, 2 and 3 s, then at 5 s and
      // 9 s, as long as the cap allows. The cap is never below the timeout, so the gap does not
      // shrink.
      gapMs = std::min<int64_t>(2 * gapMs, std::max(kLongestResendGapMs, options_.timeoutMs));
    }
  }
  return failure(CallResult::Status::kNoAnswer, noAnswerText(command, id, resends, unclaimed));
}

void HostClient::noticeWait(uint8_t command, int resends) {
  if (!waitObserver_) return;
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt_);
  waitObserver_(WaitNotice{command, waited.count(), resends, maxResends_, limitMs_});
}

// Sends only the resend byte and takes the first answer that parses, whatever its id, since the
// request behind it may come from an earlier run. It waits for one timeout and does not ask again.
CallResult HostClient::lastAnswer() {
  line_.discardInput();
  assembler_.clear();
  sentAt_ = Clock::now();
  slowNoticePending_ = true;
  limitMs_ = options_.timeoutMs;
  maxResends_ = 0;
  if (!sendResend(kResendByte)) return lineFailure();
  std::optional<Answer> unclaimed;
  CallResult result;
  const Clock::time_point deadline = sentAt_ + std::chrono::milliseconds(options_.timeoutMs);
  switch (await(0, true, kResendByte, deadline, &result.answer, &unclaimed)) {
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
