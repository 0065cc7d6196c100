// The outcomes of the host tool that are not answers of the register: a
// malformed command line or request, a port that cannot be opened, an
// answer that did not come, a line that closed. Each has a stable name and
// an exit status, and a JSON form beside the answers'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/host/answer_json.h"

namespace fr::host {

enum ExitStatus : int {
  kExitOk = 0,          // every answer had code 0
  kExitRefused = 1,     // the register answered a code other than 0
  kExitBadInput = 2,    // the command line or a request was malformed; nothing was sent
  kExitNoRegister = 3,  // the port could not be opened, an answer did not come, the line closed
};

enum class ToolError {
  kUsage,            // the command line is malformed
  kBadRequest,       // a request (a batch line) is not JSON or not a command
  kElementRefused,   // the open document would refuse the element; it was not sent
  kPortUnavailable,  // the port cannot be opened
  kNoAnswer,         // no answer came in time: the request may have been executed
  kLineClosed,       // the line failed or closed during the exchange
};

// "USAGE", "BAD_REQUEST", "ELEMENT_REFUSED", "PORT_UNAVAILABLE", "NO_ANSWER",
// "LINE_CLOSED".
std::string_view toolErrorName(ToolError error);
ExitStatus exitStatusOf(ToolError error);

// {"error": NAME, "text": text, "exitStatus": N}, and "command" and
// "request" when a request went without its answer (command given).
Json toolErrorJson(ToolError error, const std::string& text, int command = -1);

}  // namespace fr::host
