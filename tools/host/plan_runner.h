// Sends the requests of a plan one by one over a client, hands each answer
// on in its JSON form, and tells how the plan ended.
//
// On the way it keeps track of the open document (open_document.h) and
// reads the printer where the register's view of it may be stale
// (printer_check.h):
// - an element the open document would refuse is not sent (the register
//   would drop the document); when the open document is not known, its
//   state (176) is asked first;
// - an open refused with a printer error is followed by a status request
//   (192); when that finds the printer ready, the open is sent once more,
//   and the first answer is marked "retried";
// - a close answered 0 is followed by a status request; a printer error
//   there is put in the close's answer as "printerAfterClose": the document
//   is stored, but its end may be missing from the paper.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tools/host/host_client.h"
#include "tools/host/open_document.h"
#include "tools/host/plans.h"
#include "tools/host/tool_errors.h"

namespace fr::host {

struct PlanOutcome {
  ExitStatus status = kExitOk;
  // When an answer did not come, the line failed, or the tool would not
  // send a step: what, why, and the request without its answer. Nothing
  // more was sent after it.
  std::optional<ToolError> error;
  std::string errorText;
  uint8_t command = 0;

  Json errorJson() const { return toolErrorJson(*error, errorText, command); }
};

using AnswerSink = std::function<void(const Json& answer, const Step& step)>;

// document is what the session knows of the open document, kept across the
// plans of one session (batch).
PlanOutcome runPlan(HostClient& client, const Plan& plan, const AnswerSink& sink,
                    OpenDocument& document);

}  // namespace fr::host
