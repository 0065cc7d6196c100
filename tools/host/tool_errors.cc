#include "tools/host/tool_errors.h"

#include "tools/host/commands.h"

namespace fr::host {

std::string_view toolErrorName(ToolError error) {
  switch (error) {
    case ToolError::kUsage:
      return "USAGE";
    case ToolError::kBadRequest:
      return "BAD_REQUEST";
    case ToolError::kElementRefused:
      return "ELEMENT_REFUSED";
    case ToolError::kPortUnavailable:
      return "PORT_UNAVAILABLE";
    case ToolError::kNoAnswer:
      return "NO_ANSWER";
    case ToolError::kLineClosed:
      return "LINE_CLOSED";
  }
  return "USAGE";
}

ExitStatus exitStatusOf(ToolError error) {
  switch (error) {
    case ToolError::kUsage:
    case ToolError::kBadRequest:
    case ToolError::kElementRefused:
      return kExitBadInput;
    case ToolError::kPortUnavailable:
    case ToolError::kNoAnswer:
    case ToolError::kLineClosed:
      break;
  }
  return kExitNoRegister;
}

Json toolErrorJson(ToolError error, const std::string& text, int command) {
  Json v = Json::object();
  v["error"] = std::string(toolErrorName(error));
  v["text"] = text;
  v["exitStatus"] = static_cast<int>(exitStatusOf(error));
  // A negative command means no request was involved; 0 still counts as a command.
  if (command >= 0) {
    v["command"] = command;
    // The resend byte gets its label here instead of through commandName.
    std::string_view name = command == kResendByte ? "last answer" : commandName(command);
    v["request"] = std::string(name);
  }
  return v;
}

}  // namespace fr::host
