/*
 * Converts table entries to fixed-size byte records and back, and turns a cashier's rights bits
 * into text. Each record is a run of fixed-width numbers followed by a NUL-filled name that takes
 * the rest. Encoders and decoders share these offsets only by convention, so a change to one
 * layout must be made on both sides.
 */
#include "tools/host/table_records.h"

#include "fiscal/bytes.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

// Appends the text into a NUL-filled field of size bytes, keeping at least
// one NUL at its end.
void putField(std::string* record, std::string_view text, size_t size) {
  // One byte is held back for the final NUL: a 256-byte field takes at most 255 bytes of text, and
  // a longer one loses its tail.
  std::string field(text.substr(0, size - 1));
  field.resize(size, '\0');
  record->append(field);
}

}  // namespace

const RightName kRightNames[8] = {
    {0x0001, "receipts", "sale and purchase receipts, shifts, cash documents"},
    {0x0002, "reports", "reports, copies, shifts, cash documents"},
    {0x0004, "settings", "clock, device and printer settings"},
    {0x0008, "registration", "registration and archive close"},
    {0x0010, "returns", "return receipts, shifts, cash documents"},
    {0x0020, "serial", "setting the serial number"},
    {0x0080, "tables", "section and discount tables"},
    {0x0100, "cashiers", "cashier table"},
};

std::string cashierRecord(const CashierEntry& e) {
  std::string r;
  putFixed8(&r, e.number);
  putFixed16(&r, e.rights);
  putFixed32(&r, e.password);
  // Number, rights and password take 1 + 2 + 4 = 7 bytes, which leaves 256 for the name.
  putField(&r, e.name, kCashierRecordSize - 7);
  return r;
}

std::string sectionRecord(const SectionEntry& e) {
  std::string r;
  putFixed8(&r, e.number);
  putField(&r, e.name, kSectionRecordSize - 1);
  return r;
}

std::string discountRecord(const DiscountEntry& e) {
  std::string r;
  putFixed8(&r, e.number);
  putFixed32(&r, static_cast<uint32_t>(e.kind));
  putFixed64(&r, static_cast<uint64_t>(e.value));
  // The numbers before the name take 1 + 4 + 8 = 13 bytes, which leaves 128.
  putField(&r, e.name, kDiscountRecordSize - 13);
  return r;
}

bool decodeCashier(std::string_view record, CashierEntry* out) {
  // The exact size is checked before the fixed offsets are read; on a mismatch *out stays
  // untouched.
  if (record.size() != kCashierRecordSize) return false;
  *out = CashierEntry{byteAt(record, 0), loadU16(record, 1), loadU32(record, 3),
                      fieldText(record.substr(7))};
  return true;
}

bool decodeSection(std::string_view record, SectionEntry* out) {
  if (record.size() != kSectionRecordSize) return false;
  *out = SectionEntry{byteAt(record, 0), fieldText(record.substr(1))};
  return true;
}

bool decodeDiscount(std::string_view record, DiscountEntry* out) {
  if (record.size() != kDiscountRecordSize) return false;
  *out = DiscountEntry{byteAt(record, 0), static_cast<int32_t>(loadU32(record, 1)),
                       static_cast<int64_t>(loadU64(record, 5)), fieldText(record.substr(13))};
  return true;
}

std::string rightsText(uint16_t rights) {
  std::string text;
  auto add = [&text](const std::string& name) {
    if (!text.empty()) text += ",";
    text += name;
  };
  for (const RightName& r : kRightNames) {
    if (rights & r.bit) add(r.name);
    // Named bits are cleared as they are handled, so what remains after the loop has no name:
    // 0x0041 gives "receipts,0x0040".
    rights = static_cast<uint16_t>(rights & ~r.bit);
  }
  if (rights != 0) add(hexNumberText(rights, 4));
  return text;
}

}  // namespace fr::host
