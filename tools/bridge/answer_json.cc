/*
 * Turns register answers and bridge failures into JSON bodies for replies. answerFields takes the
 * decoded fields from the host library's description of an answer, and refusalBody adds them to
 * the code, the command and a readable message. failureBody needs no register answer and carries
 * just a name and a message.
 */
#include "tools/bridge/answer_json.h"

#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"

namespace fr::bridge {
namespace {

// The stable name of a code: its short text in capitals, words joined by
// underscores ("tax rate not found" is TAX_RATE_NOT_FOUND).
std::string symbolOf(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      s += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      s += c;
    } else if (!s.empty() && s.back() != '_') {
      // A run of other characters gives one underscore, and none at the start: "no paper (roll)"
      // becomes NO_PAPER_ROLL once the last underscore is popped.
      s += '_';
    }
  }
  while (!s.empty() && s.back() == '_') s.pop_back();
  return s;
}

}  // namespace

Json answerFields(uint8_t command, host::AnswerKind kind, const host::Answer& answer) {
  // With exceptions off, text that does not parse gives a discarded value, which is not an object,
  // so the caller gets an empty object instead of a throw.
  Json described = Json::parse(host::describeAnswer(command, kind, answer).json(), nullptr, false);
  if (!described.is_object() || !described.contains("fields")) return Json::object();
  return described["fields"];
}

Json refusalBody(uint8_t command, const host::Answer& answer, const std::string& at) {
  std::string_view text = host::answerCodeName(command, answer.code);
  Json body = {{"name", symbolOf(text)},
               {"code", answer.code},
               {"text", std::string(text)},
               {"command", command},
               {"commandName", std::string(host::commandName(command))}};
  body["message"] = "the register refused " + std::string(host::commandName(command)) +
                    (at.empty() ? "" : " (" + at + ")") + ": " +
                    host::answerCodeText(command, answer.code);
  // The keys "at" and "fields" appear only when they have something to tell, so a reader of the
  // body must expect either to be absent.
  if (!at.empty()) body["at"] = at;
  Json fields = answerFields(command, host::AnswerKind::kNone, answer);
  if (!fields.empty()) body["fields"] = fields;
  return body;
}

Json failureBody(const std::string& name, const std::string& message) {
  return {{"name", name}, {"message", message}};
}

}  // namespace fr::bridge
