// The command codes a host sends to the register, with readable names.
#pragma once

#include <cstdint>
#include <string_view>

namespace fr::host {

// Bytes of the line protocol outside the frame bodies.
inline constexpr uint8_t kStartByte = 0x04;   // starts every frame
inline constexpr uint8_t kResendByte = 0x05;  // asks for the last answer again

enum Command : uint8_t {
  kReadTableEntry = 1,
  kWriteTableEntry = 2,
  kReadClock = 3,
  kSetClock = 4,
  kCancelDocument = 6,
  kAddElement = 7,
  kOpenRegistration = 8,
  kCloseRegistration = 9,
  kShortStatus = 16,
  kOpenShift = 17,
  kCloseShiftOpen = 18,
  kOpenShiftClose = 19,
  kCloseShiftClose = 20,
  kOpenReceipt = 21,
  kCloseReceipt = 22,
  kOpenArchiveClose = 24,
  kCloseArchiveClose = 25,
  kPreviewRegistration = 32,
  kExtendedStatus = 48,
  kModelInfo = 49,
  kDeviceIdentity = 50,
  kProgramVersion = 51,
  kShiftCounters = 54,
  kRegistrationCounters = 55,
  kGrossCounters = 56,
  kSectionCounters = 57,
  kControlTape = 58,
  kSetSerial = 63,
  kReadSetting = 64,
  kWriteSetting = 65,
  kRegistrationItem = 68,
  kOpenDeposit = 162,
  kCloseDeposit = 163,
  kOpenWithdrawal = 164,
  kCloseWithdrawal = 165,
  kDocumentState = 176,
  kReport = 177,
  kCopy = 178,
  kPrinterStatus = 192,
  kReadPrinterSetting = 193,
  kWritePrinterSetting = 194,
  kPrintText = 195,
  kPrintRaw = 196,
  kFeedAndCut = 197,
};

// A short name such as "open receipt"; empty for a code the register does
// not know.
std::string_view commandName(uint8_t code);

// Whether the command's payload starts with the cashier header.
bool carriesCashierHeader(uint8_t code);

// The document type (1 to 7) a document's open or close command concerns,
// as the register's documents worker maps it; 0 for any other command.
uint8_t documentTypeOfCommand(uint8_t code);
// Whether the command opens a document (8, 17, 19, 21, 24, 162, 164) or
// closes one (9, 18, 20, 22, 25, 163, 165).
bool opensDocument(uint8_t code);
bool closesDocument(uint8_t code);

}  // namespace fr::host
