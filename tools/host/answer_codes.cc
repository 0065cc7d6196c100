#include "tools/host/answer_codes.h"

#include "tools/host/commands.h"

namespace fr::host {
namespace {

struct CodeName {
  uint8_t code;
  std::string_view name;
};

constexpr CodeName kCodes[] = {
    {0, "ok"},
    {3, "document cannot be made or stored"},
    {4, "document cannot be sealed"},
    {5, "archive not usable"},
    {6, "archive almost full"},
    {7, "document too large"},
    {8, "no result from the register"},
    {9, "frame checksum wrong"},
    {10, "command not recognised"},
    {11, "frame length wrong"},
    {12, "frame start not read"},
    {13, "no serial number set"},
    {15, "no SD card"},
    {16, "cashier lacks the right"},
    {17, "nothing to show"},
    {18, "cashier password wrong"},
    {19, "cashier header malformed"},
    {20, "table or setting not defined"},
    {21, "table write failed"},
    {22, "malformed data"},
    {23, "clock before the last document or the build"},
    {24, "serial number already set"},
    {25, "device data error"},
    {26, "shift open"},
    {27, "shift not open"},
    {28, "a document is already open"},
    {29, "no document open"},
    {30, "wrong document type"},
    {31, "archive closed"},
    {32, "archive of another device"},
    {33, "50 registrations made"},
    {34, "element not accepted"},
    {35, "registration element malformed"},
    {36, "registration data not valid"},
    {37, "element missing"},
    {38, "no registration data"},
    {39, "cashier name shorter than its length"},
    {40, "not enough cash in the drawer"},
    {41, "deposit too large"},
    {42, "operation type wrong"},
    {43, "section not found"},
    {44, "discount not found or not in force"},
    {45, "tax rate not found"},
    {46, "item not valid"},
    {47, "payments below the total"},
    {48, "payment above the total"},
    {50, "3000 receipts in the shift"},
    {51, "shift longer than 24 hours"},
    {53, "printer not answering"},
    {54, "paper out"},
    {255, "no result"},
};

// Codes whose meaning depends on the command.
struct CommandCodeName {
  uint8_t command;
  uint8_t code;
  std::string_view name;
};

constexpr CommandCodeName kCommandCodes[] = {
    {kResendByte, 17, "no answer sent yet"},
    {kReadTableEntry, 17, "table entry not readable"},
    {kReadTableEntry, 19, "cashier header or entry number missing"},
    {kAddElement, 19, "item without elements"},
    {kControlTape, 17, "nothing to print"},
    {kReport, 17, "no shift or nothing in the range"},
    {kReport, 30, "report kind not defined"},
    {kCopy, 17, "no such document"},
    {kCopy, 255, "stored document of the wrong kind"},
    {kDeviceIdentity, 25, "device key not loaded"},
    {kSetSerial, 25, "identity memory write failed"},
    {kCloseDeposit, 40, "amount not above zero"},
    {kCloseWithdrawal, 40, "amount not above zero or above the cash in the drawer"},
    {kOpenWithdrawal, 40, "no cash in the drawer"},
};

}  // namespace

std::string_view answerCodeName(uint8_t command, uint8_t code) {
  for (const CommandCodeName& c : kCommandCodes) {
    if (c.command == command && c.code == code) return c.name;
  }
  for (const CodeName& c : kCodes) {
    if (c.code == code) return c.name;
  }
  return "unknown code";
}

std::string answerCodeText(uint8_t command, uint8_t code) {
  return std::to_string(code) + " " + std::string(answerCodeName(command, code));
}

}  // namespace fr::host
