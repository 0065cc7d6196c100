/*
 * Carries out HTTP requests as commands to the register and keeps a stored record that ties each
 * document to its key. Entry points that use the line take a turn, settle a request left pending,
 * and only then send commands of their own. For a document the record is begun before the first
 * command and finished after the close or a refusal; a step without an answer leaves it pending.
 * The document number and the printer flag belong to the holder of the turn, while the state shown
 * to other threads has its own mutex.
 */
#include "tools/bridge/bridge.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <random>
#include <thread>

#include "tools/bridge/reply_bodies.h"
#include "tools/host/answer_codes.h"
#include "tools/host/answers.h"
#include "tools/host/commands.h"
#include "tools/host/units.h"

namespace fr::bridge {
namespace {

// Shapes a line that could not be had like a failed call, so callers have one kind of failure to
// handle.
host::CallResult notSent(std::string error) {
  host::CallResult r;
  r.status = host::CallResult::Status::kLineError;
  r.error = std::move(error);
  return r;
}

void log(const std::string& line) {
  std::cerr << "fiscal-bridge: " << line << std::endl;
}

}  // namespace

// Bodies that differ only in field order or white space get the same digest: {"b":1,"a":2} and
// {"a":2,"b":1} match. The order inside a list still counts, and so does 1 against 1.0.
std::string requestDigest(const std::string& route, const Json& body) {
  // nlohmann::json keeps an object's fields sorted, whatever order came.
  std::string text = route + "\n" + nlohmann::json::parse(body.dump()).dump();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), md, &size, EVP_sha256(), nullptr);
  return host::hexText(std::string_view(reinterpret_cast<const char*>(md), size));
}

// With count 5 the highest first id is 0xFFFFFFF9, so the fifth id is at most 0xFFFFFFFD and
// adding does not wrap. Zero is never drawn.
uint32_t firstIdFor(size_t count) {
  std::random_device rd;
  std::uniform_int_distribution<uint32_t> dist(1, 0xFFFFFFFEu - static_cast<uint32_t>(count));
  return dist(rd);
}

// The line and the store are held by reference and must outlive the bridge; the options are
// copied.
Bridge::Bridge(RegisterLine& line, RequestStore& store, BridgeOptions options)
    : line_(line), store_(store), options_(options) {}

// Every call ends here, answered or not. The printer fault is raised by any answer code marked as
// a printer error, and lowered here only by a printer status with code 0; noteStatus can set it
// either way.
void Bridge::noteAnswer(uint8_t command, const host::CallResult& r) {
  if (r.answered()) {
    const host::AnswerCode* code = host::findAnswerCode(r.answer.code);
    if (code != nullptr && code->printerError) printerFault_ = true;
    if (command == host::kPrinterStatus && r.answer.code == 0) printerFault_ = false;
  }
  // The lock covers state_ alone, which state() reads from other threads. printerFault_ is touched
  // only while the turn is held and needs no lock.
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (r.answered()) {
    state_.line = RegisterState::Line::kUp;
    state_.lineError.clear();
    state_.lastCommand = command;
    state_.lastCode = r.answer.code;
  } else {
    // The last command and code stay as they were, so they still describe the last answer that did
    // come.
    state_.line = RegisterState::Line::kDown;
    state_.lineError = r.error;
  }
}

host::CallResult Bridge::call(uint32_t id, uint8_t command, std::string_view payload) {
  std::string error;
  host::HostLine* line = line_.get(&error);
  // Stands as the result when there is no line; otherwise the client's result replaces it.
  host::CallResult r = notSent(error);
  if (line != nullptr) {
    host::HostClient client(*line, options_.client, id);
    r = client.call(command, payload);
    // Only a line error drops the line. A register that stays silent keeps it.
    if (r.status == host::CallResult::Status::kLineError) line_.drop();
  }
  noteAnswer(command, r);
  return r;
}

host::CallResult Bridge::lastAnswer() {
  std::string error;
  host::HostLine* line = line_.get(&error);
  host::CallResult r = notSent(error);
  if (line != nullptr) {
    // No id is passed: what matters is the id inside the answer that comes back, which settle
    // compares with the close's.
    host::HostClient client(*line, options_.client);
    r = client.lastAnswer();
    if (r.status == host::CallResult::Status::kLineError) line_.drop();
  }
  noteAnswer(host::kResendByte, r);
  return r;
}

// Any answer counts as success, even one with a nonzero code. The fault then stays set, and the
// next document reads the printer again.
bool Bridge::readPrinterAfterFault(host::CallResult* failed) {
  if (!printerFault_) return true;
  host::CallResult r = call(firstIdFor(1), host::kPrinterStatus, {});
  if (!r.answered()) *failed = r;
  return r.answered();
}

void Bridge::dropOldRequests() {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (now - lastDropTime_ < 3600) return;
  // Set before the store is asked, so a failing store is logged once an hour and not on every
  // request. It starts at 0, so the first call does the work.
  lastDropTime_ = now;
  int64_t dropped = 0;
  std::string error;
  // The product is computed in 64 bits; 30 days make 2592000 seconds.
  if (!store_.dropFinishedBefore(now - int64_t{options_.keepDays} * 86400, &dropped, &error)) {
    log(error);
  } else if (dropped > 0) {
    log("dropped " + std::to_string(dropped) + " requests finished more than " +
        std::to_string(options_.keepDays) + " days ago");
  }
}

// Returns a copy under the mutex and takes no turn, so a health check need not wait for a document
// in progress.
RegisterState Bridge::state() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_;
}

Json Bridge::noteStatus(const host::ExtendedStatus& status, const host::Answer& answer) {
  lastDocNumber_ = status.device.lastDocNumber;
  // The register read its printer for this answer.
  printerFault_ = (status.device.flags & (host::kPrinterSilent | host::kPaperOut)) != 0;
  Json fields = answerFields(host::kExtendedStatus, host::AnswerKind::kExtendedStatus, answer);
  // Taken after the fields are built, so that readers of the state wait only for the copying.
  std::lock_guard<std::mutex> lock(stateMutex_);
  state_.status = status;
  state_.statusFields = fields;
  state_.statusTime = static_cast<int64_t>(std::time(nullptr));
  return fields;
}

bool Bridge::readStatus(host::ExtendedStatus* status, Json* fields, std::string* error) {
  host::CallResult r = call(firstIdFor(1), host::kExtendedStatus, {});
  if (!r.answered()) {
    *error = r.error;
    return false;
  }
  // A refusal and an answer that does not decode are both failures here, unlike in call, where any
  // answer is good.
  if (r.answer.code != 0 || !host::decodeExtendedStatus(r.answer.data, status)) {
    *error = "the register's status could not be read: " +
             host::answerCodeLine(host::kExtendedStatus, r.answer.code);
    return false;
  }
  *fields = noteStatus(*status, r.answer);
  return true;
}

// The caller supplies the id, because run reserves one past its last step for this cancel.
bool Bridge::cancelOpen(uint32_t id) {
  // 29 (nothing open) is as good as 0: no document stays open either way.
  return call(id, host::kCancelDocument, {}).answered();
}

// Silence and a broken line both give 503, but under separate codes, so the caller can tell a mute
// register from a lost connection.
Reply Bridge::lineDown(const host::CallResult& r) {
  bool silent = r.status == host::CallResult::Status::kNoAnswer;
  return Reply{503, failureBody(silent ? "REGISTER_NOT_ANSWERING" : "LINE_DOWN",
                                (silent ? "the register did not answer: "
                                        : "the register's line is down: ") +
                                    r.error)};
}

Reply Bridge::stateFault(const std::string& error) {
  log(error);
  return Reply{500, failureBody("STATE_FAULT", "the bridge's state file failed: " + error)};
}

// Decides whether the pending request made its document. *failed is filled only for kLineDown; for
// kMade and kStateFault *reply is set, and for kNotMade it is left alone.
Bridge::Settled Bridge::settle(const StoredRequest& p, Reply* reply, host::CallResult* failed) {
  // The turn is held during the pause, so no other request can send bytes in the meantime.
  std::this_thread::sleep_for(std::chrono::milliseconds(options_.settlePauseMs));
  std::string error;
  // Has to come before the cancel below, whose own answer would take the place of the one sought.
  host::CallResult last = lastAnswer();
  if (last.status == host::CallResult::Status::kLineError) {
    *failed = last;
    return Settled::kLineDown;
  }
  // The id must be the close's: an answer to an earlier step of the same request shows only that
  // the step ran. A close answered with a nonzero code made nothing either.
  if (last.answered() && last.answer.hasId && last.answer.id == p.closeId &&
      last.answer.code == 0) {
    // The close was executed; its answer, lost on the way, is the outcome.
    *reply = Reply{201, answerFields(p.closeCommand, host::AnswerKind::kClose, last.answer)};
    host::CloseAnswer close;
    if (host::decodeCloseAnswer(last.answer.data, &close)) lastDocNumber_ = close.docNumber;
  } else {
    // The close was not executed, or the register no longer has its answer
    // (it restarted): a document still open is this request's, and the last
    // document number tells whether the close got through.
    host::ExtendedStatus status;
    Json fields;
    // Sent before the status is read, so that no document is still open when its number is
    // compared. The answer's code is not looked at.
    host::CallResult cancel = call(firstIdFor(1), host::kCancelDocument, {});
    if (!cancel.answered()) {
      *failed = cancel;
      return Settled::kLineDown;
    }
    if (!readStatus(&status, &fields, &error)) {
      // readStatus hands back only a text, so the failure is given a status here; lineDown then
      // reports it as a register that did not answer.
      failed->status = host::CallResult::Status::kNoAnswer;
      failed->error = error;
      return Settled::kLineDown;
    }
    // With 41 recorded before the request, a status that still says 41 means the close never took
    // effect, and 42 means the document exists.
    if (status.device.lastDocNumber == p.lastDocBefore) {
      // Removing the record frees the key, so the same request can begin again as if it were new.
      if (!store_.forget(p.key, &error)) {
        *reply = stateFault(error);
        return Settled::kStateFault;
      }
      log("request " + p.key + " made no document; a retry makes it");
      return Settled::kNotMade;
    }
    // Made, its answer gone with the register's restart: what the status
    // tells of it; the fiscal sign is on the paper and in the archive.
    Json body = {{"docNumber", status.device.lastDocNumber},
                 {"fiscalSign", nullptr},
                 {"dateTime", fields.value("lastDocTime", Json())},
                 {"dateTimeEpoch", fields.value("lastDocTimeEpoch", Json())},
                 {"shiftNumber", status.device.shiftNumber},
                 {"recovered", true}};
    // A receipt number is given only when the close was that of a receipt; for other documents the
    // field is left out.
    if (p.closeCommand == host::kCloseReceipt) body["receiptNumber"] = status.device.receiptNumber;
    *reply = Reply{201, body};
  }
  if (!store_.finish(p.key, reply->status, reply->body.dump(), RequestStore::Durability::kSynced,
                     &error)) {
    *reply = stateFault(error);
    return Settled::kStateFault;
  }
  log("request " + p.key + " made document " + reply->body.value("docNumber", Json()).dump());
  return Settled::kMade;
}

// At most one request is pending at a time, because document settles the old one before run begins
// another. The key is handed back before settling, so a caller can name the request even when that
// fails.
Bridge::Settled Bridge::settlePending(Reply* reply, std::string* settledKey) {
  std::optional<StoredRequest> pending;
  std::string error;
  if (!store_.pending(&pending, &error)) {
    *reply = stateFault(error);
    return Settled::kStateFault;
  }
  if (!pending) return Settled::kNothingPending;
  *settledKey = pending->key;
  host::CallResult failed;
  Settled s = settle(*pending, reply, &failed);
  if (s == Settled::kLineDown) *reply = lineDown(failed);
  return s;
}

void Bridge::settleAtStart() {
  TurnQueue::Turn turn(turns_);
  dropOldRequests();
  // kNotMade leaves this at its default status of 200, so the test for 500 below does not take it
  // for a failure.
  Reply reply;
  std::string key, error;
  if (settlePending(&reply, &key) == Settled::kNothingPending) {
    host::ExtendedStatus status;
    Json fields;
    // Only logged: the document number is then still unknown, and run reads the status itself
    // before its first document.
    if (!readStatus(&status, &fields, &error)) log("the register is not reachable yet: " + error);
  } else if (reply.status >= 500) {
    log("request " + key + " stays unfinished: " + reply.body.value("message", ""));
  }
}

Reply Bridge::document(const std::string& route, const std::string& key, const Json& body,
                       const DocumentPlan& plan) {
  // Needs nothing shared, so it is computed before waiting for the turn.
  const std::string digest = requestDigest(route, body);
  TurnQueue::Turn turn(turns_);
  std::string error;
  std::optional<StoredRequest> known;
  // Looked up with the turn held, so two simultaneous requests with one key cannot both find it
  // unused.
  if (!store_.find(key, &known, &error)) return stateFault(error);
  // Tested before the recorded answer is returned, so a reused key never yields the answer to a
  // different body.
  if (known && known->digest != digest) {
    return Reply{422, failureBody("IDEMPOTENCY_KEY_REUSED",
                                  "the Idempotency-Key \"" + key +
                                      "\" was used for another request; give each request "
                                      "its own key")};
  }
  // A finished request is answered from the state alone, also while the
  // line is down.
  if (known && known->state == StoredRequest::State::kDone) {
    // The final true marks the reply as replayed. The stored text is parsed with exceptions off.
    return Reply{known->httpStatus, Json::parse(known->response, nullptr, false), true};
  }
  // Whatever was left pending is settled before anything else is sent; it
  // may be this very request.
  Reply settled;
  std::string settledKey;
  switch (settlePending(&settled, &settledKey)) {
    case Settled::kLineDown:
    case Settled::kStateFault:
      return settled;
    case Settled::kMade:
      // The pending request was this one, and its document exists: running the plan now would
      // print a second. If it was another's, this request goes on to run.
      if (settledKey == key) {
        settled.replayed = true;
        return settled;
      }
      break;
    case Settled::kNotMade:  // also when it was this request: it runs anew
    case Settled::kNothingPending:
      break;
  }
  return run(key, digest, plan);
}

Reply Bridge::outcome(const std::string& key) {
  std::string error;
  std::optional<StoredRequest> known;
  // The first lookup takes no turn, so a finished or unknown key is answered without waiting for
  // the line.
  if (!store_.find(key, &known, &error)) return stateFault(error);
  if (known && known->state == StoredRequest::State::kPending) {
    // Unfinished: settled now (the turn waits for a request still running
    // with this key), so that the answer is final.
    TurnQueue::Turn turn(turns_);
    Reply settled;
    std::string settledKey;
    Settled s = settlePending(&settled, &settledKey);
    if (s == Settled::kLineDown || s == Settled::kStateFault) return settled;
    // Read again because the wait or the settlement may have finished the request, or forgotten
    // it; a forgotten one ends as 404 below.
    if (!store_.find(key, &known, &error)) return stateFault(error);
  }
  if (!known) {
    return Reply{404, failureBody("REQUEST_NOT_FOUND",
                                  "no request with the Idempotency-Key \"" + key +
                                      "\" is recorded (none was made, or it is older than " +
                                      std::to_string(options_.keepDays) + " days)")};
  }
  Json body = {{"key", known->key}, {"state", "pending"}, {"started", known->started}};
  if (known->state == StoredRequest::State::kDone) {
    body["state"] = "done";
    body["status"] = known->httpStatus;
    body["answer"] = Json::parse(known->response, nullptr, false);
    body["finished"] = known->finished;
  }
  return Reply{200, body};
}

// Expects the turn held and nothing pending. The printer and status reads come before begin, so
// when they fail no record is left behind.
Reply Bridge::run(const std::string& key, const std::string& digest, const DocumentPlan& plan) {
  std::string error;
  dropOldRequests();
  host::CallResult printer;
  if (!readPrinterAfterFault(&printer)) return lineDown(printer);
  // The number is unknown after a start or a step without an answer. It has to be known here,
  // since settle later compares against it.
  if (!lastDocNumber_) {
    host::ExtendedStatus status;
    Json fields;
    if (!readStatus(&status, &fields, &error)) {
      host::CallResult failed;
      failed.error = error;
      return lineDown(failed);
    }
  }
  // The plan needs at least one step: with none, count - 1 below would wrap and the close would
  // have no id.
  const size_t count = plan.steps.size();
  StoredRequest r;
  r.key = key;
  r.digest = digest;
  // For four steps and a first id of 1000, the steps carry 1000 to 1003, closeId is 1003 and the
  // cancel would use 1004.
  r.firstId = firstIdFor(count + 1);  // and one more for a cancel
  r.closeId = r.firstId + static_cast<uint32_t>(count - 1);
  r.closeCommand = plan.close().command;
  r.lastDocBefore = *lastDocNumber_;
  // Must succeed before the first command goes out; otherwise a crash could leave a document that
  // no record accounts for.
  if (!store_.begin(r, &error)) return stateFault(error);
  // Declared outside the loop because, after it, this holds the answer to the last step, the
  // close.
  host::CallResult res;
  for (size_t i = 0; i < count; ++i) {
    const Step& step = plan.steps[i];
    res = call(r.firstId + static_cast<uint32_t>(i), step.command, step.payload);
    if (!res.answered()) {
      // Unknown whether it was executed: the request stays pending and is
      // settled before the line carries anything else.
      lastDocNumber_.reset();
      Reply reply = lineDown(res);
      reply.body["message"] = reply.body["message"].get<std::string>() +
                              "; the request is unfinished: retry it with the same key";
      return reply;
    }
    if (res.answer.code != 0) {
      // A refusal of the first step has opened nothing, so the cancel below is skipped for i == 0.
      Reply reply{409, refusalBody(step.command, res.answer, step.origin)};
      // No document may stay open: the open one is cancelled. When even that
      // gets no answer the request stays pending, and its settlement cancels.
      if (i > 0 && !cancelOpen(r.firstId + static_cast<uint32_t>(count))) return reply;
      // The refusal is recorded as the final answer: a retry with this key gets the same 409 back,
      // and a corrected request needs a new key.
      if (!store_.finish(key, reply.status, reply.body.dump(), RequestStore::Durability::kSynced,
                         &error)) {
        return stateFault(error);
      }
      return reply;
    }
  }
  host::CloseAnswer close;
  if (host::decodeCloseAnswer(res.answer.data, &close)) {
    lastDocNumber_ = close.docNumber;
  } else {
    // An unreadable close leaves the number unknown, which makes the next document read the status
    // first.
    lastDocNumber_.reset();
  }
  Reply reply{201, answerFields(r.closeCommand, host::AnswerKind::kClose, res.answer)};
  // When this fails, or a power cut takes it, the request stays pending; its
  // settlement finds the close's answer again with 0x05 (or the document by
  // its number).
  if (!store_.finish(key, reply.status, reply.body.dump(), RequestStore::Durability::kRestorable,
                     &error)) {
    return stateFault(error);
  }
  return reply;
}

// Keeps no record and takes no key, so repeating a query sends its commands again. The first step
// that fails ends it, and fields gathered so far are not returned.
Reply Bridge::query(const QueryPlan& plan) {
  TurnQueue::Turn turn(turns_);
  Reply settled;
  std::string settledKey;
  Settled s = settlePending(&settled, &settledKey);
  // When an earlier request was settled, its reply is not needed here: it is stored under its own
  // key, or the request was forgotten.
  if (s == Settled::kLineDown || s == Settled::kStateFault) return settled;
  Json merged = Json::object();
  const uint32_t first = firstIdFor(plan.steps.size());
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    host::CallResult r = call(first + static_cast<uint32_t>(i), step.command, step.payload);
    if (!r.answered()) return lineDown(r);
    if (r.answer.code != 0) return Reply{409, refusalBody(step.command, r.answer, step.origin)};
    host::ExtendedStatus status;
    // A status read on a caller's behalf also refreshes the document number, the printer flag and
    // the shared state.
    if (step.command == host::kExtendedStatus &&
        host::decodeExtendedStatus(r.answer.data, &status)) {
      noteStatus(status, r.answer);
    }
    // On a shared name the later step wins: {"a":1} updated with {"a":2,"b":3} gives
    // {"a":2,"b":3}.
    merged.update(answerFields(step.command, step.kind, r.answer));
  }
  return Reply{200, merged};
}

}  // namespace fr::bridge
