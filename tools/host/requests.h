// Payloads of the host's requests, built byte by byte. Texts are CP866
// bytes (fr::toCp866 makes them from UTF-8); money is in kopecks.
//
// The builders lay out what they are given. The check functions tell, before
// anything is sent, whether the register would refuse a value or cut it:
// each returns an empty text when the value is fine, else the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fiscal/amount.h"
#include "fiscal/tlv.h"
#include "tools/host/table_records.h"

namespace fr::host {

// The first five bytes of most commands: cashier number and password.
struct Login {
  uint8_t cashier = 0;
  uint32_t password = 0;
};
std::string cashierHeader(const Login& login);

// Cashier names travel with one length byte.
inline constexpr size_t kMaxOpenCashierName = 255;

// Open commands of documents (shift open and close, cash documents,
// registration, archive close): the cashier header, then, when a name is
// given, its length byte and the name, which replaces the cashier's name on
// this document.
std::string openDocumentPayload(const Login& login, std::string_view cashierName = {});

// Receipt operation types; 4 to 14 are accepted as plain numbers.
enum OperationType : uint8_t { kSale = 0, kPurchase = 1, kSaleReturn = 2, kPurchaseReturn = 3 };
inline constexpr uint8_t kMaxOperationType = 14;

// Open receipt: the cashier header, the operation type, then the optional
// cashier name as for the other documents.
std::string openReceiptPayload(const Login& login, uint8_t operationType,
                               std::string_view cashierName = {});

// Command 7 carries one element in its wire form.
std::string elementPayload(const TlvTag& element);

// One receipt item, element 11059.
struct ReceiptItem {
  std::string name;
  int64_t price = 0;                   // kopecks per unit
  Amount quantity{1, 1};               // with its own fraction digits
  std::string unit;                    // printed after the quantity
  uint8_t taxNumber = 0;               // 1 to 5
  std::optional<uint8_t> section;      // 1 to 20; the register takes 1 when absent
  std::optional<uint8_t> discount;     // a programmed discount, 1 to 20
  std::optional<int64_t> discountSum;  // a discount given directly, kopecks
  std::string code;
  std::string extraCode;
  std::optional<std::string> text;  // a free line printed under the item
};
inline constexpr size_t kMaxItemText = 127;  // name, code and extra code
inline constexpr size_t kMaxUnit = 15;
inline constexpr size_t kMaxExtraText = 256;
std::string itemProblem(const ReceiptItem& item);
TlvTag receiptItemElement(const ReceiptItem& item);

// A text line between items, element 12120.
inline constexpr size_t kMaxAttachmentText = 256;
TlvTag attachmentElement(std::string_view text);

// The cashier's name on the open document, element 11021.
TlvTag cashierNameElement(std::string_view name);

// The registration texts 1 to 3 (elements 11048, 11187, 11009), 1 to 255 bytes.
inline constexpr size_t kMaxRegistrationText = 255;
TlvTag registrationTextElement(int which, std::string_view text);

// A tax rate of the registration, element 13105 + number - 1.
enum TaxKind : uint8_t { kTaxNone = 0, kTaxIncluded = 1, kTaxAdded = 2 };
struct TaxRateEntry {
  uint8_t number = 0;  // 1 to 5
  uint8_t kind = kTaxNone;
  uint16_t rate = 0;  // hundredths of a percent, at most 9999
  std::string name;
};
// The register keeps 29 name bytes of a tax rate.
inline constexpr size_t kMaxTaxName = 29;
std::string taxRateProblem(const TaxRateEntry& rate);
TlvTag taxRateElement(const TaxRateEntry& rate);

// Close payloads. Receipt: cash and electronic payment, int64 LE each (16
// bytes; both 0 pays the total in cash). Cash deposit or withdrawal: the
// amount (8 bytes). Registration: taxpayer number (12 bytes) and registration
// number (16 bytes), zero-filled (28 bytes).
std::string receiptClosePayload(int64_t cash, int64_t electronic);
std::string cashClosePayload(int64_t amount);
std::string registrationClosePayload(std::string_view taxpayerNumber,
                                     std::string_view registrationNumber);
// 10 or 12 digits, and 10 to 16 digits.
std::string taxpayerNumberProblem(std::string_view number);
std::string registrationNumberProblem(std::string_view number);

// Reports (command 177).
enum ReportKind : uint8_t {
  kXReport = 1,
  kSinceRegistrationReport = 2,
  kGrossReport = 3,
  kXSectionsReport = 4,
  kPeriodReport = 5,
  kShiftRangeReport = 6,
};
std::string reportPayload(const Login& login, ReportKind kind);
std::string periodReportPayload(const Login& login, uint32_t from, uint32_t to);
std::string shiftRangeReportPayload(const Login& login, uint16_t first, uint16_t last);

// Control tape (58), from the start of the shift or continuing after a stop.
std::string controlTapePayload(const Login& login, std::optional<uint32_t> from);
// Copy of a stored document (178).
std::string copyPayload(const Login& login, uint32_t docNumber);

// Table entries (1 and 2).
std::string readTableEntryPayload(const Login& login, Table table, uint8_t entry);
std::string writeTableEntryPayload(const Login& login, Table table, std::string_view record);

// Settings. Device setting 1 is the rounding mode (1 byte); printer setting
// 1 the paper width (1 byte), 2 the flags (4 bytes LE).
enum SettingId : uint8_t { kRoundingSetting = 1 };
enum PrinterSettingId : uint8_t { kPaperWidthSetting = 1, kPrinterFlagsSetting = 2 };
std::string readSettingPayload(const Login& login, uint8_t id);
std::string writeSettingPayload(const Login& login, uint8_t id, std::string_view value);

// Clock (4): seconds since 1970-01-01.
std::string setClockPayload(const Login& login, uint32_t time);

// Serial number (63): exactly ten digits.
std::string serialNumberProblem(std::string_view serial);
std::string setSerialPayload(const Login& login, std::string_view serial);

// Styled text for the printer (195).
struct PrintStyle {
  enum Align : uint8_t { kLeft = 0, kCenter = 1, kRight = 2 };
  uint8_t lineSpacing = 0;  // 0 to 5
  Align align = kLeft;
  uint8_t font = 0;  // 0 and 1 the small font, 2 and 3 the large one
  bool bold = false;
  bool reverse = false;
  bool doubleSize = false;
  bool cut = false;
};
std::string printTextPayload(const PrintStyle& style, std::string_view text);

// Registration data item (68): the tag number.
std::string registrationItemPayload(uint16_t tag);

}  // namespace fr::host
