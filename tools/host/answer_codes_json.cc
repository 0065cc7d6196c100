/*
 * Builds the answer-code table as JSON, joining to each code the commands after which it drops the
 * document and the texts that single commands give it.
 */
#include "tools/host/answer_codes_json.h"

#include "tools/host/answer_codes.h"

namespace fr::host {

Json answerCodesJson() {
  Json codes = Json::array();
  for (const AnswerCode& c : answerCodes()) {
    Json entry = Json::object();
    entry["code"] = c.code;
    entry["name"] = std::string(c.name);
    entry["text"] = std::string(c.text);
    Json drops = Json::array();
    // The list stays in the entry even when empty, as for 47, unlike commandTexts below.
    for (uint8_t command : commandsDroppingOnError(c)) drops.push_back(command);
    entry["dropsOpenDocumentAfter"] = std::move(drops);
    Json texts = Json::array();
    for (const CommandText& t : commandTexts()) {
      if (t.code == c.code)
        texts.push_back(Json{{"command", t.command}, {"text", std::string(t.text)}});
    }
    if (!texts.empty()) entry["commandTexts"] = std::move(texts);
    codes.push_back(std::move(entry));
  }
  return Json{{"answerCodes", std::move(codes)}};
}

}  // namespace fr::host
