/*
 * Walks a plan's steps through one Runner, which sends each request, updates the session's
 * open-document record and hands the JSON answers to the sink. A step reports two things apart: a
 * false return means the exchange stopped and the outcome is already filled in, while a true
 * return leaves the register's code for runPlan to judge. runPlan turns a nonzero code into the
 * refused status and then decides whether a cancel is due.
 */
#include "tools/host/plan_runner.h"

#include "fiscal/bytes.h"
#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"
#include "tools/host/elements.h"
#include "tools/host/printer_check.h"

namespace fr::host {
namespace {

Json codeJson(uint8_t command, uint8_t code) {
  Json v = Json::object();
  v["code"] = code;
  v["name"] = std::string(answerCodeName(code));
  v["text"] = std::string(answerCodeText(command, code));
  return v;
}

class Runner {
 public:
  Runner(HostClient& client, const AnswerSink& sink, OpenDocument& document)
      : client_(client), sink_(sink), document_(document) {}

  // Sends the step and hands on its answer (with what the printer checks
  // add); false when an answer did not come or the step was not sent.
  bool run(const Step& step, uint8_t* code) {
    if (step.command == kAddElement && !elementTaken(step)) return false;
    CallResult r = call(step.command, step.payload);
    if (!r.answered()) return failed(r, step.command);
    Json answer = answerJson(step.command, step.kind, r.answer);
    if (opensDocument(step.command) && isPrinterError(r.answer.code)) {
      CallResult printer = call(kPrinterStatus, {});
      // A nonzero printer code and a missing printer answer both count as not ready. They part
      // again below, once the first answer to the open has gone to the sink.
      const bool ready = printer.answered() && printer.answer.code == 0;
      if (ready) answer["retried"] = true;
      sink_(answer, step);
      if (!printer.answered()) return failed(printer, kPrinterStatus);
      sink_(answerJson(kPrinterStatus, AnswerKind::kNone, printer.answer),
            Step{kPrinterStatus, {}, AnswerKind::kNone, {}});
      // The step's result is then the code of the open, not that of the printer, so runPlan sees a
      // refused open.
      if (!ready) {
        *code = r.answer.code;
        return true;
      }
      // The second answer is not examined for a printer error again, so an open goes out at most
      // twice.
      r = call(step.command, step.payload);
      if (!r.answered()) return failed(r, step.command);
      answer = answerJson(step.command, step.kind, r.answer);
    }
    if (step.kind == AnswerKind::kClose && r.answer.code == 0) {
      CallResult printer = call(kPrinterStatus, {});
      if (printer.answered() && printer.answer.code != 0) {
        answer["printerAfterClose"] = codeJson(kPrinterStatus, printer.answer.code);
      }
      sink_(answer, step);
      *code = 0;
      // The close has succeeded and its answer is already with the sink, but a status request
      // without an answer still ends the plan with an error.
      return printer.answered() || failed(printer, kPrinterStatus);
    }
    sink_(answer, step);
    *code = r.answer.code;
    return true;
  }

  bool lastAnswer(uint8_t* code) {
    CallResult r = client_.lastAnswer();
    // The resent answer may belong to any earlier request, so it cannot be noted under a command,
    // and the old knowledge is dropped.
    document_.forget();
    if (!r.answered()) return failed(r, kResendByte);
    sink_(answerJson(kResendByte, AnswerKind::kBytes, r.answer),
          Step{kResendByte, {}, AnswerKind::kBytes, {}});
    *code = r.answer.code;
    return true;
  }

  PlanOutcome& outcome() { return outcome_; }

 private:
  CallResult call(uint8_t command, const std::string& payload) {
    CallResult r = client_.call(command, payload);
    if (r.answered()) {
      document_.note(command, r.answer);
    } else {
      document_.forget();
    }
    return r;
  }

  // Whether the element may go to the open document: its kind, asked for
  // when not known, takes it (or no document is open, which the register
  // answers itself).
  bool elementTaken(const Step& step) {
    // The state answer reaches document_ through call(). If the type is still unknown after it,
    // the element is sent and the register decides.
    if (!document_.type()) {
      CallResult state = call(kDocumentState, {});
      if (!state.answered()) return failed(state, kDocumentState);
    }
    const uint16_t tag = step.payload.size() >= 2 ? loadU16(step.payload, 0) : 0;
    const std::optional<uint8_t> type = document_.type();
    if (!type || *type == 0) return true;
    const std::string refusal = elementRefusal(*type, tag);
    if (refusal.empty()) return true;
    return stop(ToolError::kElementRefused, refusal + "; nothing was sent", step.command);
  }

  bool failed(const CallResult& r, uint8_t command) {
    return stop(
        r.status == CallResult::Status::kLineError ? ToolError::kLineClosed : ToolError::kNoAnswer,
        r.error, command);
  }

  // Returns false in every case, so a caller can record the error and leave in one statement.
  bool stop(ToolError error, std::string text, uint8_t command) {
    outcome_.error = error;
    outcome_.errorText = std::move(text);
    outcome_.command = command;
    outcome_.status = exitStatusOf(error);
    return false;
  }

  HostClient& client_;
  const AnswerSink& sink_;
  OpenDocument& document_;
  PlanOutcome outcome_;
};

}  // namespace

PlanOutcome runPlan(HostClient& client, const Plan& plan, const AnswerSink& sink,
                    OpenDocument& document) {
  Runner runner(client, sink, document);
  PlanOutcome& outcome = runner.outcome();
  uint8_t code = 0;
  if (plan.lastAnswer) {
    // Without an answer the status was already set by stop() and must stay as it is.
    if (runner.lastAnswer(&code) && code != 0) outcome.status = kExitRefused;
    return outcome;
  }
  bool opened = false;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (!runner.run(plan.steps[i], &code)) return outcome;
    if (code != 0) {
      outcome.status = kExitRefused;
      // The refused status stays although later steps are still sent.
      if (plan.independent) continue;
      break;
    }
    // Step 0 is the open in the plans that ask for cleanup. When it is refused, no cancel follows,
    // which might otherwise hit a document this plan did not open.
    if (i == 0) opened = true;
  }
  const bool refused = outcome.status != kExitOk;
  const bool cancel = opened && ((plan.cleanup == Plan::Cleanup::kCancelOnFailure && refused) ||
                                 plan.cleanup == Plan::Cleanup::kCancelAtEnd);
  if (cancel) {
    if (!runner.run(Step{kCancelDocument, {}, AnswerKind::kNone, {}}, &code)) return outcome;
    // After a refusal the refused step decides the status; the preview's
    // own cancel counts like any step.
    if (code != 0) outcome.status = kExitRefused;
  }
  return outcome;
}

}  // namespace fr::host
