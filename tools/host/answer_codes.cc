/*
 * Turns the code of a register's answer into a name and a text, and tells whether that answer cost
 * the open document. Two constant tables hold the data: one row for each code, and a shorter list
 * of texts that replace the general one for a certain command. Lookups scan the tables from the
 * top and fall back to fixed "unknown" strings. The drop rule rests on the two flags of a row and
 * on a list of commands, whose first place is reserved for the element command.
 */
#include "tools/host/answer_codes.h"

#include <algorithm>

#include "tools/host/commands.h"

namespace fr::host {
namespace {

// The two flags are elementError, then printerError. The numbers have gaps (1, 2, 14, 49 and 52
// among them), so a row is found by its code and not by its position. Rows 53 and 54 carry both
// flags, since a printer error can also answer the element command.
constexpr AnswerCode kCodes[] = {
    {0, "OK", "success", false, false},
    {3, "DOCUMENT_NOT_MADE", "document cannot be made or stored", false, false},
    {4, "SEAL_FAILED", "document cannot be sealed", false, false},
    {5, "ARCHIVE_UNUSABLE", "archive missing, not readable or a write failed", false, false},
    {6, "ARCHIVE_ALMOST_FULL", "archive almost full", false, false},
    {7, "DOCUMENT_TOO_LARGE", "document too large", true, false},
    {8, "NO_RESULT_IN_TIME", "the register produced no result", false, false},
    {9, "FRAME_CRC_WRONG", "frame checksum wrong", false, false},
    {10, "COMMAND_UNKNOWN", "command not recognised", false, false},
    {11, "FRAME_LENGTH_WRONG", "frame length wrong, or the answer does not fit", false, false},
    {12, "FRAME_START_NOT_READ", "frame start not read", false, false},
    {13, "NO_SERIAL_NUMBER", "no serial number set", false, false},
    {15, "NO_SD_CARD", "no SD card", false, false},
    {16, "RIGHT_MISSING", "cashier lacks the right", false, false},
    {17, "NOTHING_TO_SHOW", "nothing to show", false, false},
    {18, "CASHIER_REFUSED", "cashier password wrong or cashier not usable", false, false},
    {19, "CASHIER_HEADER_MALFORMED", "cashier header malformed", true, false},
    {20, "NOT_DEFINED", "table or setting not defined, or a value refused", false, false},
    {21, "WRITE_FAILED", "table or setting write failed", false, false},
    {22, "MALFORMED_DATA", "malformed data", true, false},
    {23, "CLOCK_TOO_EARLY", "clock before the last document or the build", false, false},
    {24, "SERIAL_NUMBER_SET", "serial number already set", false, false},
    {25, "DEVICE_DATA_ERROR", "device data error", false, false},
    {26, "SHIFT_OPEN", "shift open", false, false},
    {27, "SHIFT_NOT_OPEN", "shift not open", false, false},
    {28, "DOCUMENT_ALREADY_OPEN", "a document is already open", false, false},
    {29, "NO_DOCUMENT_OPEN", "no document open", false, false},
    {30, "WRONG_DOCUMENT_TYPE", "wrong document type", false, false},
    {31, "ARCHIVE_CLOSED", "archive closed", false, false},
    {32, "FOREIGN_ARCHIVE", "archive of another device", false, false},
    {33, "REGISTRATIONS_EXHAUSTED", "50 registrations made", false, false},
    {34, "ELEMENT_NOT_ACCEPTED", "element not accepted", true, false},
    {35, "REGISTRATION_ELEMENT_MALFORMED", "registration element malformed", true, false},
    {36, "REGISTRATION_NOT_VALID", "registration data not valid", false, false},
    {37, "ELEMENT_MISSING", "element missing", false, false},
    {38, "NO_REGISTRATION_DATA", "no registration data", false, false},
    {39, "CASHIER_NAME_SHORT", "cashier name shorter than its length", false, false},
    {40, "NOT_ENOUGH_CASH", "not enough cash in the drawer", false, false},
    {41, "DEPOSIT_TOO_LARGE", "deposit too large", false, false},
    {42, "OPERATION_TYPE_WRONG", "operation type wrong", false, false},
    {43, "SECTION_NOT_FOUND", "section not found", true, false},
    {44, "DISCOUNT_NOT_FOUND", "discount not found or not in force", true, false},
    {45, "TAX_RATE_NOT_FOUND", "tax rate not found", true, false},
    {46, "ITEM_NOT_VALID", "item not valid", true, false},
    {47, "PAYMENT_BELOW_TOTAL", "payments below the total", false, false},
    {48, "PAYMENT_ABOVE_TOTAL", "payment above the total", false, false},
    {50, "RECEIPTS_EXHAUSTED", "3000 receipts in the shift", false, false},
    {51, "SHIFT_TOO_LONG", "shift longer than 24 hours", false, false},
    {53, "PRINTER_NOT_ANSWERING", "printer not answering", true, true},
    {54, "PAPER_OUT", "paper out", true, true},
    {255, "NO_RESULT", "no result", false, false},
};

// A row is needed only where the general text would mislead: 40 reads "not enough cash in the
// drawer", but for closing a deposit it means an amount not above zero. Each pair of command and
// code stands here once.
constexpr CommandText kCommandTexts[] = {
    {kReadTableEntry, 17, "table entry not readable"},
    {kReadTableEntry, 19, "cashier header or entry number missing"},
    {kResendByte, 17, "no answer sent yet"},
    {kAddElement, 19, "item without elements"},
    {kDeviceIdentity, 25, "device key not loaded"},
    {kControlTape, 17, "nothing to print"},
    {kSetSerial, 25, "identity memory write failed"},
    {kCloseDeposit, 40, "amount not above zero"},
    {kOpenWithdrawal, 40, "no cash in the drawer"},
    {kCloseWithdrawal, 40, "amount not above zero or above the cash in the drawer"},
    {kReport, 17, "no shift or nothing in the range"},
    {kReport, 30, "report kind not defined"},
    {kCopy, 5, "archive not readable, or a number before its first document (0 too)"},
    {kCopy, 17, "no such document"},
    {kCopy, 255, "stored document of the wrong kind"},
};

// The element command, then the closes, in ascending order.
constexpr uint8_t kElementAndCloses[] = {
    kAddElement,   kCloseRegistration, kCloseShiftOpen, kCloseShiftClose,
    kCloseReceipt, kCloseArchiveClose, kCloseDeposit,   kCloseWithdrawal,
};

// The search starts one past the beginning to leave out the element command; a new first entry in
// the list would break this.
bool isClose(uint8_t command) {
  return std::find(std::begin(kElementAndCloses) + 1, std::end(kElementAndCloses), command) !=
         std::end(kElementAndCloses);
}

}  // namespace

std::span<const AnswerCode> answerCodes() {
  return kCodes;
}

std::span<const CommandText> commandTexts() {
  return kCommandTexts;
}

// The pointer leads into the constant table, so it stays valid for the whole run and the caller
// does not own it. Callers must expect nullptr, as for code 14.
const AnswerCode* findAnswerCode(uint8_t code) {
  for (const AnswerCode& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

std::string_view answerCodeName(uint8_t code) {
  const AnswerCode* c = findAnswerCode(code);
  return c == nullptr ? "UNKNOWN_CODE" : c->name;
}

std::string_view answerCodeText(uint8_t command, uint8_t code) {
  // The command's own text wins over the general one: 17 gives "no such document" for a copy, but
  // "nothing to show" for a command without a row here.
  for (const CommandText& c : kCommandTexts) {
    if (c.command == command && c.code == code) return c.text;
  }
  const AnswerCode* c = findAnswerCode(code);
  return c == nullptr ? "unknown code" : c->text;
}

std::string answerCodeLine(uint8_t command, uint8_t code) {
  // to_string takes the byte as an integer, so 47 becomes the digits "47" and not a character.
  return std::to_string(code) + " " + std::string(answerCodeText(command, code));
}

bool dropsOpenDocument(uint8_t command, uint8_t code) {
  // Needs no table row: any code but 0 and 29 counts, even one without an entry. 29 is left out
  // because there was no open document to lose.
  if (command == kAddElement) return code != 0 && code != 29;
  const AnswerCode* c = findAnswerCode(code);
  // For a close only a printer error counts: 54 to a receipt's close drops the receipt, while 47
  // (payments below the total) does not. A code without an entry gives false.
  return c != nullptr && c->printerError && isClose(command);
}

std::span<const uint8_t> commandsDroppingOnError(const AnswerCode& code) {
  // Must be tested before elementError, because 53 and 54 have both flags and would otherwise
  // yield the element command alone. So 54 gives the whole list, 45 only its first entry, and 47
  // an empty span.
  if (code.printerError) return kElementAndCloses;
  if (code.elementError) return std::span<const uint8_t>(kElementAndCloses, 1);
  return {};
}

}  // namespace fr::host
