/*
 * Drives a plan to its end and sums it up in one PlanOutcome. Each reply passes through
 * Runner::take, which either records why no answer came or gives the answer to the sink and its
 * code to runPlan. runPlan reads a code of 0 as accepted, and from that decides whether to go on,
 * stop or cancel the document.
 */
#include "tools/host/plan_runner.h"

#include "tools/host/commands.h"

namespace fr::host {
namespace {

class Runner {
 public:
  Runner(HostClient& client, const AnswerSink& sink) : client_(client), sink_(sink) {}

  // Sends the step and hands on its answer; false when none came.
  bool run(const Step& step, uint8_t* code) {
    return take(client_.call(step.command, step.payload), step, code);
  }

  bool lastAnswer(uint8_t* code) {
    return take(client_.lastAnswer(), Step{kResendByte, {}, AnswerKind::kBytes, {}}, code);
  }

  PlanOutcome& outcome() { return outcome_; }

 private:
  bool take(const CallResult& r, const Step& step, uint8_t* code) {
    // Without an answer the sink is not called and *code keeps its old value, so callers must not
    // read it.
    if (!r.answered()) {
      outcome_.error = r.status == CallResult::Status::kLineError ? ToolError::kLineClosed
                                                                  : ToolError::kNoAnswer;
      outcome_.errorText = r.error;
      outcome_.command = step.command;
      outcome_.status = exitStatusOf(*outcome_.error);
      return false;
    }
    sink_(answerJson(step.command, step.kind, r.answer), step);
    *code = r.answer.code;
    return true;
  }

  HostClient& client_;
  const AnswerSink& sink_;
  PlanOutcome outcome_;
};

}  // namespace

PlanOutcome runPlan(HostClient& client, const Plan& plan, const AnswerSink& sink) {
  Runner runner(client, sink);
  PlanOutcome& outcome = runner.outcome();
  uint8_t code = 0;
  if (plan.lastAnswer) {
    if (runner.lastAnswer(&code) && code != 0) outcome.status = kExitRefused;
    return outcome;
  }
  bool opened = false;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (!runner.run(plan.steps[i], &code)) return outcome;
    if (code != 0) {
      outcome.status = kExitRefused;
      if (plan.independent) continue;
      break;
    }
    // opened follows the first step alone: if that was refused, there is no document to cancel.
    if (i == 0) opened = true;
  }
  const bool refused = outcome.status != kExitOk;
  // kCancelAtEnd cancels with or without a refusal, kCancelOnFailure only after one: open accepted
  // and close refused sends the cancel.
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
