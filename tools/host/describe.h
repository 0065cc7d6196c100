// An answer as the tool shows it: which request it answers, its id, its
// code with the code's name, and the fields its data decodes into.
#pragma once

#include <cstdint>

#include "tools/host/frame.h"
#include "tools/host/value.h"

namespace fr::host {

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

// An object with "command", "request", "id", "code", "result", then
// "fields" (an object, possibly empty) and, when the data was not decoded,
// "data" in hexadecimal with secrets masked. Failed answers decode the data
// they carry: the missing element of 37, the last document a stopped control
// tape printed.
Value describeAnswer(uint8_t command, AnswerKind kind, const Answer& answer);

// The object as text: "request: code name", then its fields indented.
std::string answerText(const Value& described);

}  // namespace fr::host
