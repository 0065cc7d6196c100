// Decoders of the register's answer data into named fields. Each returns
// false, leaving *out alone, when the data does not have the size its
// answer has. Texts stay CP866 bytes (fr::cp866ToUtf8 shows them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/tlv.h"

namespace fr::host {

// The shift part of the status (24 bytes).
struct CycleStatus {
  uint32_t openDocNumber = 0;  // the shift-open document
  uint32_t openTime = 0;
  uint32_t lastShiftDocNumber = 0;  // the shift's latest document
  uint32_t closeTime = 0;           // 0 while the shift is open
  uint64_t cash = 0;                // cash in the drawer, kopecks
};

// Command 16 (29 bytes).
struct ShiftStatus {
  bool shiftOpen = false;
  uint16_t shiftNumber = 0;
  uint16_t receiptNumber = 0;  // receipts in the shift
  CycleStatus cycle;
};
bool decodeShiftStatus(std::string_view data, ShiftStatus* out);

// The device flags of the status.
enum StatusFlag : uint16_t {
  kCardPresent = 0x0001,
  kRegistered = 0x0002,
  kForeignArchive = 0x0004,
  kShiftOpenFlag = 0x0008,
  kArchiveUsable = 0x0010,
  kArchiveClosed = 0x0020,
  kDeviceDataError = 0x0040,
  kPrinterSilent = 0x1000,
  kPaperLow = 0x2000,
  kPaperOut = 0x4000,
};
struct FlagName {
  uint16_t bit;
  const char* name;
};
extern const std::array<FlagName, 10> kStatusFlagNames;

// The device status (21 bytes).
struct DeviceStatus {
  uint16_t flags = 0;
  uint8_t registrationCount = 0;
  uint8_t mark = 0;
  uint16_t shiftNumber = 0;
  uint32_t lastDocNumber = 0;
  uint32_t lastDocTime = 0;
  uint16_t receiptNumber = 0;
  uint8_t openDocType = 0;  // 0 when no document is open
  uint32_t freeCapacity = 0;
};

// Command 48: the serial number text, then the device status.
struct ExtendedStatus {
  std::string serial;
  DeviceStatus device;
};
bool decodeExtendedStatus(std::string_view data, ExtendedStatus* out);

// Command 49 (44 bytes).
struct ModelInfo {
  uint16_t modelCode = 0;
  std::string serial;
  std::string name;
};
bool decodeModelInfo(std::string_view data, ModelInfo* out);

// Command 51 (3 bytes), also the start of command 50's answer.
struct ProgramVersion {
  uint8_t major = 0, minor = 0, patch = 0;
  std::string text() const;
};
bool decodeProgramVersion(std::string_view data, ProgramVersion* out);

// Command 50 (27 bytes): version, eight fixed bytes, the 16-byte device key.
struct DeviceIdentity {
  ProgramVersion version;
  std::string fixed;
  std::string key;
};
bool decodeDeviceIdentity(std::string_view data, DeviceIdentity* out);

// Command 68: one element; empty data for a tag the register does not hold.
bool decodeRegistrationItem(std::string_view data, TlvTag* out);

// The answer of a successful close: 12 bytes for a registration and an
// archive close, 14 for the shift documents, 22 for the cash documents, 32
// for a receipt.
struct CloseAnswer {
  enum class Kind { kBase, kShift, kCash, kReceipt };
  Kind kind = Kind::kBase;
  uint32_t docNumber = 0;
  uint32_t fiscalSign = 0;
  uint32_t dateTime = 0;
  uint16_t shiftNumber = 0;    // all but kBase
  int64_t cashInDrawer = 0;    // kCash: after the document
  uint16_t receiptNumber = 0;  // kReceipt
  int64_t total = 0;           // kReceipt
  int64_t change = 0;          // kReceipt
};
bool decodeCloseAnswer(std::string_view data, CloseAnswer* out);

// Command 176: the open document's type, and for a receipt (14 bytes) more.
struct DocumentState {
  uint8_t type = 0;
  bool isReceipt = false;
  uint8_t operationType = 0;
  uint16_t receiptNumber = 0;
  uint16_t itemCount = 0;
  int64_t total = 0;
};
bool decodeDocumentState(std::string_view data, DocumentState* out);

// The counters of one operation type (93 bytes; 53 in the gross counters,
// which carry no tax sums).
struct OperationCounters {
  uint8_t type = 0;
  uint32_t count = 0;
  uint64_t total = 0;
  uint64_t cash = 0;
  uint64_t nonCash = 0;
  std::array<uint64_t, 5> taxSums = {};
};

// Commands 54 and 55 (406 bytes) and 56 (238 bytes, hasCashInDrawer and the
// tax sums absent).
struct Counters {
  uint16_t shifts = 0;  // the shift number, or the shifts since registration
  uint16_t deposits = 0;
  uint16_t withdrawals = 0;
  uint64_t depositSum = 0;
  uint64_t withdrawalSum = 0;
  uint32_t receipts = 0;
  bool hasCashInDrawer = false;
  uint64_t cashInDrawer = 0;
  std::array<OperationCounters, 4> operations;  // sale, purchase, and their returns
};
inline constexpr size_t kCountersSize = 406;
inline constexpr size_t kGrossCountersSize = 238;
bool decodeCounters(std::string_view data, Counters* out);
bool decodeGrossCounters(std::string_view data, Counters* out);

// Command 57 (640 bytes): per operation type, the sums of sections 1 to 20.
struct SectionCounters {
  std::array<std::array<uint64_t, 20>, 4> sums = {};
};
inline constexpr size_t kSectionCountersSize = 640;
bool decodeSectionCounters(std::string_view data, SectionCounters* out);

// Four bytes LE: the clock (commands 3 and 4), the last document printed in
// full by a control tape that stopped (58).
bool decodeU32(std::string_view data, uint32_t* out);
// Two bytes LE: the tag missing when a close answers 37.
bool decodeU16(std::string_view data, uint16_t* out);

}  // namespace fr::host
