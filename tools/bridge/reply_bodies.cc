/*
 * Shapes the JSON bodies of replies. Register answers go through host::answerJson and parts of its
 * result are picked out, while the bridge's own failures carry just a name and a message.
 */
#include "tools/bridge/reply_bodies.h"

#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"

namespace fr::bridge {

Json answerFields(uint8_t command, host::AnswerKind kind, const host::Answer& answer) {
  Json described = host::answerJson(command, kind, answer);
  // An answer without decoded fields gives an empty object and not null.
  return described.contains("fields") ? described["fields"] : Json::object();
}

Json refusalBody(uint8_t command, const host::Answer& answer, const std::string& at) {
  Json described = host::answerJson(command, host::AnswerKind::kNone, answer);
  Json body = {{"name", described["name"]},
               {"code", answer.code},
               {"text", described["text"]},
               {"command", command},
               {"commandName", std::string(host::commandName(command))}};
  if (!at.empty()) body["at"] = at;
  if (described.contains("fields") && !described["fields"].empty()) {
    body["fields"] = described["fields"];
  }
  // With at "items[2]" the command's name is followed by " (items[2])"; with an empty at the
  // parentheses are left out.
  body["message"] = "the register refused " + std::string(host::commandName(command)) +
                    (at.empty() ? "" : " (" + at + ")") + ": " +
                    host::answerCodeLine(command, answer.code);
  return body;
}

Json failureBody(const std::string& name, const std::string& message) {
  return {{"name", name}, {"message", message}};
}

}  // namespace fr::bridge
