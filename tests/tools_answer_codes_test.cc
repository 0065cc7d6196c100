// The one answer-code table against what is made from it and what the
// protocol documents: docs/answer-codes.json, the table of docs/protocol.md,
// and the codes that document gives each command.
#include "tools/host/answer_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/doc_text.h"
#include "tools/host/answer_codes_json.h"
#include "tools/host/commands.h"

namespace fr::host {
namespace {

using fr::testing::linesBetween;
using fr::testing::readDoc;

TEST(ToolsAnswerCodes, TheJsonDocumentIsTheTable) {
  Json file = Json::parse(readDoc("answer-codes.json"), nullptr, false);
  ASSERT_FALSE(file.is_discarded());
  EXPECT_EQ(file, answerCodesJson())
      << "make it anew: fiscal-host codes --json | python3 -m json.tool --indent 2 "
         "--no-ensure-ascii > docs/answer-codes.json";
}

// The numbers in a text.
std::vector<int> numbersIn(const std::string& text) {
  std::vector<int> numbers;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t end = text.find_first_not_of("0123456789", i);
    if (end == std::string::npos) end = text.size();
    numbers.push_back(std::stoi(text.substr(i, end - i)));
    i = end;
  }
  return numbers;
}

TEST(ToolsAnswerCodes, TheProtocolShowsTheTable) {
  // The rows of the table: those that start with a code and its name.
  std::vector<std::string> shown;
  for (const std::string& line :
       linesBetween(readDoc("protocol.md"), "### Answer codes", "### Codes by command")) {
    size_t name = line.find(" | `");
    if (line.rfind("| ", 0) == 0 && name != std::string::npos && name > 2 &&
        line.find_first_not_of("0123456789", 2) == name) {
      shown.push_back(line);
    }
  }
  std::vector<std::string> table;
  for (const AnswerCode& c : answerCodes()) {
    std::string text(c.text);
    std::string own;
    for (const CommandText& t : commandTexts()) {
      if (t.code != c.code) continue;
      own += "; for " + (t.command == kResendByte ? std::string("05") : std::to_string(t.command)) +
             ": " + std::string(t.text);
    }
    std::string drops;
    for (uint8_t command : commandsDroppingOnError(c)) {
      drops += (drops.empty() ? "" : ", ") + std::to_string(command);
    }
    table.push_back("| " + std::to_string(c.code) + " | `" + std::string(c.name) + "` | " + text +
                    own + " | " + (drops.empty() ? "-" : drops) + " |");
  }
  EXPECT_EQ(shown, table);
}

// Every code the protocol gives a command has an entry, and every entry is
// a code some command gives.
TEST(ToolsAnswerCodes, EveryCodeTheProtocolAnswersHasAnEntry) {
  std::set<int> answered;
  for (const std::string& line :
       linesBetween(readDoc("protocol.md"), "### Codes by command", "## 2. Status records")) {
    size_t bar = line.find(" | ");
    if (line.rfind("| ", 0) != 0 || bar == std::string::npos || line.find("---") == 1) continue;
    std::string codes = line.substr(bar + 3);
    if (codes.rfind("codes", 0) == 0) continue;  // the heading
    for (int code : numbersIn(codes)) answered.insert(code);
  }
  ASSERT_FALSE(answered.empty());
  std::set<int> table;
  for (const AnswerCode& c : answerCodes()) table.insert(c.code);
  EXPECT_EQ(answered, table);
  for (int code : answered) {
    EXPECT_NE(findAnswerCode(static_cast<uint8_t>(code)), nullptr) << code;
  }
  // Names are unique, so that a POS can switch on them.
  std::set<std::string_view> names;
  for (const AnswerCode& c : answerCodes()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

}  // namespace
}  // namespace fr::host
