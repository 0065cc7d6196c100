/*
 * Turns the raw bytes of the register's answers into structs by reading integers and texts at
 * fixed offsets. The length of the data is what identifies a layout, so it is checked before a
 * fixed offset is read, and where an answer has several layouts the length also picks between
 * them. A result reaches *out only after decoding has succeeded, so a caller can keep its old
 * value on false. The two kinds of counters share one decoder, and the device status has its own
 * helper because it follows a serial number of varying length.
 */
#include "tools/host/answers.h"

#include "fiscal/bytes.h"

namespace fr::host {
namespace {

constexpr size_t kDeviceStatusSize = 21;
// An operation block is 29 bytes of type, count and three sums, 24 bytes that are not read here,
// and then five 8-byte tax sums from offset 53: 53 + 5 * 8 = 93. The gross block ends where the
// tax sums would start, hence 53.
constexpr size_t kOperationBlockSize = 93;
constexpr size_t kGrossOperationBlockSize = 53;

// Needs at least kDeviceStatusSize bytes, which the caller ensures: the last field starts at 17
// and ends at 21.
DeviceStatus deviceStatusAt(std::string_view s) {
  DeviceStatus d;
  d.flags = loadU16(s, 0);
  d.registrationCount = byteAt(s, 2);
  d.mark = byteAt(s, 3);
  d.shiftNumber = loadU16(s, 4);
  d.lastDocNumber = loadU32(s, 6);
  d.lastDocTime = loadU32(s, 10);
  d.receiptNumber = loadU16(s, 14);
  d.openDocType = byteAt(s, 16);
  d.freeCapacity = loadU32(s, 17);
  return d;
}

OperationCounters operationAt(std::string_view s, bool withTaxes) {
  OperationCounters o;
  o.type = byteAt(s, 0);
  o.count = loadU32(s, 1);
  o.total = loadU64(s, 5);
  o.cash = loadU64(s, 13);
  o.nonCash = loadU64(s, 21);
  if (withTaxes) {
    // Read only from a full block. In a gross block offset 53 is already the next operation's
    // first byte, so there taxSums keeps its zeros.
    for (size_t c = 0; c < 5; ++c) o.taxSums[c] = loadU64(s, 53 + 8 * c);
  }
  return o;
}

// The counters (with the cash in the drawer and the tax sums of each block)
// or the gross counters (without them).
bool decodeCountersOf(std::string_view data, size_t size, bool full, Counters* out) {
  if (data.size() != size) return false;
  Counters c;
  c.shifts = loadU16(data, 0);
  c.deposits = loadU16(data, 2);
  c.withdrawals = loadU16(data, 4);
  c.depositSum = loadU64(data, 6);
  c.withdrawalSum = loadU64(data, 14);
  c.receipts = loadU32(data, 22);
  c.hasCashInDrawer = full;
  if (full) c.cashInDrawer = loadU64(data, 26);
  // The 8 bytes of drawer cash push the first block from 26 to 34. The sizes follow from this: 34
  // + 4 * 93 = 406 for the full counters and 26 + 4 * 53 = 238 for the gross ones.
  size_t first = full ? 34 : 26;
  size_t block = full ? kOperationBlockSize : kGrossOperationBlockSize;
  for (size_t t = 0; t < 4; ++t)
    c.operations[t] = operationAt(data.substr(first + block * t), full);
  *out = c;
  return true;
}

}  // namespace

// Listed from the lowest bit to the highest, which is also the order in which the set flags are
// shown. A new flag needs a row here and a larger array size.
const std::array<FlagName, 10> kStatusFlagNames = {{
    {kCardPresent, "cardPresent"},
    {kRegistered, "registered"},
    {kForeignArchive, "foreignArchive"},
    {kShiftOpenFlag, "shiftOpen"},
    {kArchiveUsable, "archiveUsable"},
    {kArchiveClosed, "archiveClosed"},
    {kDeviceDataError, "deviceDataError"},
    {kPrinterSilent, "printerSilent"},
    {kPaperLow, "paperLow"},
    {kPaperOut, "paperOut"},
}};

bool decodeShiftStatus(std::string_view data, ShiftStatus* out) {
  if (data.size() != 29) return false;
  ShiftStatus s;
  // Only the value 1 means open; every other byte reads as closed.
  s.shiftOpen = byteAt(data, 0) == 1;
  s.shiftNumber = loadU16(data, 1);
  s.receiptNumber = loadU16(data, 3);
  s.cycle.openDocNumber = loadU32(data, 5);
  s.cycle.openTime = loadU32(data, 9);
  s.cycle.lastShiftDocNumber = loadU32(data, 13);
  s.cycle.closeTime = loadU32(data, 17);
  s.cycle.cash = loadU64(data, 21);
  *out = s;
  return true;
}

bool decodeExtendedStatus(std::string_view data, ExtendedStatus* out) {
  // The serial has no length field, so its size is whatever precedes the last 21 bytes, from 0 to
  // 10. With 31 bytes the serial takes 0 to 9 and the status starts at 10.
  if (data.size() < kDeviceStatusSize || data.size() > kDeviceStatusSize + 10) return false;
  size_t serialSize = data.size() - kDeviceStatusSize;
  *out = ExtendedStatus{std::string(data.substr(0, serialSize)),
                        deviceStatusAt(data.substr(serialSize))};
  return true;
}

bool decodeModelInfo(std::string_view data, ModelInfo* out) {
  if (data.size() != 44) return false;
  *out = ModelInfo{loadU16(data, 0), fieldText(data.substr(2, 10)), fieldText(data.substr(12))};
  return true;
}

std::string ProgramVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool decodeProgramVersion(std::string_view data, ProgramVersion* out) {
  if (data.size() != 3) return false;
  *out = ProgramVersion{byteAt(data, 0), byteAt(data, 1), byteAt(data, 2)};
  return true;
}

bool decodeDeviceIdentity(std::string_view data, DeviceIdentity* out) {
  DeviceIdentity d;
  // The size test must come first, since substr throws when its start lies past the end. The parts
  // are 3 + 8 + 16 = 27 bytes.
  if (data.size() != 27 || !decodeProgramVersion(data.substr(0, 3), &d.version)) return false;
  d.fixed = std::string(data.substr(3, 8));
  d.key = std::string(data.substr(11));
  *out = d;
  return true;
}

bool decodeRegistrationItem(std::string_view data, TlvTag* out) {
  // No data is a valid answer here: it gives a default TlvTag, which describe.cc recognises by its
  // tag of 0.
  if (data.empty()) {
    *out = TlvTag();
    return true;
  }
  TlvTag e;
  if (!e.parse(data)) return false;
  *out = e;
  return true;
}

bool decodeCloseAnswer(std::string_view data, CloseAnswer* out) {
  CloseAnswer a;
  // All four layouts share their first 12 bytes, and those longer than 12 also share the shift
  // number at 12. What is specific to a kind starts at 14: 14 + 8 = 22 for cash, 14 + 2 + 8 + 8 =
  // 32 for a receipt.
  switch (data.size()) {
    case 12:
      a.kind = CloseAnswer::Kind::kBase;
      break;
    case 14:
      a.kind = CloseAnswer::Kind::kShift;
      break;
    case 22:
      a.kind = CloseAnswer::Kind::kCash;
      a.cashInDrawer = static_cast<int64_t>(loadU64(data, 14));
      break;
    case 32:
      a.kind = CloseAnswer::Kind::kReceipt;
      a.receiptNumber = loadU16(data, 14);
      a.total = static_cast<int64_t>(loadU64(data, 16));
      a.change = static_cast<int64_t>(loadU64(data, 24));
      break;
    default:
      return false;
  }
  a.docNumber = loadU32(data, 0);
  a.fiscalSign = loadU32(data, 4);
  a.dateTime = loadU32(data, 8);
  if (a.kind != CloseAnswer::Kind::kBase) a.shiftNumber = loadU16(data, 12);
  *out = a;
  return true;
}

bool decodeDocumentState(std::string_view data, DocumentState* out) {
  DocumentState s;
  if (data.size() == 1) {
    s.type = byteAt(data, 0);
  } else if (data.size() == 14) {
    s.type = byteAt(data, 0);
    s.isReceipt = true;
    s.operationType = byteAt(data, 1);
    s.receiptNumber = loadU16(data, 2);
    s.itemCount = loadU16(data, 4);
    s.total = static_cast<int64_t>(loadU64(data, 6));
  } else {
    return false;
  }
  *out = s;
  return true;
}

bool decodeCounters(std::string_view data, Counters* out) {
  return decodeCountersOf(data, kCountersSize, true, out);
}

bool decodeGrossCounters(std::string_view data, Counters* out) {
  return decodeCountersOf(data, kGrossCountersSize, false, out);
}

bool decodeSectionCounters(std::string_view data, SectionCounters* out) {
  if (data.size() != kSectionCountersSize) return false;
  SectionCounters s;
  for (size_t t = 0; t < 4; ++t) {
    // One operation type fills 20 * 8 = 160 bytes. Type 2, section index 3 is read at 320 + 24 =
    // 344.
    for (size_t j = 0; j < 20; ++j) s.sums[t][j] = loadU64(data, 160 * t + 8 * j);
  }
  *out = s;
  return true;
}

bool decodeU32(std::string_view data, uint32_t* out) {
  if (data.size() != 4) return false;
  *out = loadU32(data, 0);
  return true;
}

bool decodeU16(std::string_view data, uint16_t* out) {
  if (data.size() != 2) return false;
  *out = loadU16(data, 0);
  return true;
}

}  // namespace fr::host
