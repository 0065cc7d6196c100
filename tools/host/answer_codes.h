// The register's answer codes in one table: a stable symbolic name for each
// code (TAX_RATE_NOT_FOUND), its short text, the texts a few commands give
// it, and whether the answer drops the open document. The tool, the JSON
// form of an answer and docs/answer-codes.json all take them from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fr::host {

struct AnswerCode {
  uint8_t code;
  std::string_view name;
  std::string_view text;
  // An error of the element command (7); every such error drops the open
  // document.
  bool elementError;
  // A printer error: it drops the open document when it answers the
  // element command or a close.
  bool printerError;
};

// A text a code has for one command of its own ("no such document" for 17
// to a copy). Command 5 stands for the resend byte 0x05.
struct CommandText {
  uint8_t command;
  uint8_t code;
  std::string_view text;
};

// Every code the register answers, in ascending order.
std::span<const AnswerCode> answerCodes();
std::span<const CommandText> commandTexts();

// The entry of a code, or nullptr for a code the register never gives.
const AnswerCode* findAnswerCode(uint8_t code);

// "TAX_RATE_NOT_FOUND"; "UNKNOWN_CODE" for a code without an entry.
std::string_view answerCodeName(uint8_t code);

// The text of a code as an answer to a command ("payments below the total");
// "unknown code" for a code without an entry.
std::string_view answerCodeText(uint8_t command, uint8_t code);

// The number and the text: "47 payments below the total".
std::string answerCodeLine(uint8_t command, uint8_t code);

// Whether this answer to this command dropped the open document: every
// error of the element command but "no document open", and a printer error
// during an element or a close.
bool dropsOpenDocument(uint8_t command, uint8_t code);

// The commands after which an answer with this code drops the open
// document, ascending.
std::span<const uint8_t> commandsDroppingOnError(const AnswerCode& code);

}  // namespace fr::host
