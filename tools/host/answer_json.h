// The JSON form of an answer: which request it answers, its id, its code
// with the code's name and text, the fields its data decodes into, and
// whether it dropped the open document. fiscal-host prints it with --json
// and shows it as text without; a bridge can serve it as it is.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/host/frame.h"

namespace fr::host {

// Objects keep their fields in the order they were added.
using Json = nlohmann::ordered_json;

// What the data of a successful answer holds.
enum class AnswerKind {
  kNone,
  kBytes,  // shown as hexadecimal
  kShiftStatus,
  kExtendedStatus,
  kModel,
  kIdentity,
  kVersion,
  kRegistrationItem,
  kClose,
  kDocumentState,
  kShiftCounters,
  kRegistrationCounters,
  kGrossCounters,
  kSectionCounters,
  kClock,
  kCashierEntry,
  kSectionEntry,
  kDiscountEntry,
  kRounding,
  kPaperWidth,
  kPrinterFlags,
};

// An object with "command", "request", "id", "code", "name", "text",
// "documentDropped" (only when the answer dropped the open document), then
// "fields" (an object, possibly empty) and, when the data was not decoded,
// "data" in hexadecimal with secrets masked. Failed answers decode the data
// they carry: the missing element of 37, the last document a stopped control
// tape printed.
Json answerJson(uint8_t command, AnswerKind kind, const Answer& answer);

// One line of JSON without its line end; bytes that are not UTF-8 (none of
// the tool's texts, which come from CP866) would show as U+FFFD.
std::string jsonLine(const Json& value);

// A time of the register under name, as ISO 8601 local time, and its
// seconds since 1970 under name + "Epoch"; both null for 0, which the
// register uses for no time.
void addTime(Json* object, const std::string& name, uint32_t seconds);

}  // namespace fr::host
