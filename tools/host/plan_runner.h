// Sends the requests of a plan one by one over a client, hands each answer
// on in its JSON form, and tells how the plan ended.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tools/host/host_client.h"
#include "tools/host/plans.h"
#include "tools/host/tool_errors.h"

namespace fr::host {

struct PlanOutcome {
  ExitStatus status = kExitOk;
  // When an answer did not come or the line failed: what, why, and the
  // request without its answer. Nothing more was sent after it, since the
  // register's state is not known then.
  std::optional<ToolError> error;
  std::string errorText;
  uint8_t command = 0;

  Json errorJson() const { return toolErrorJson(*error, errorText, command); }
};

using AnswerSink = std::function<void(const Json& answer, const Step& step)>;

PlanOutcome runPlan(HostClient& client, const Plan& plan, const AnswerSink& sink);

}  // namespace fr::host
