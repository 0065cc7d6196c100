/*
 * Lays out request payloads as plain byte strings and checks the values meant for them. Payloads
 * that need a login start with cashierHeader and append fixed-width fields at set offsets; element
 * builders return a TlvTag, which elementPayload turns into bytes. The builders never call the
 * check functions, so the caller runs the matching check first: field widths, one-byte lengths and
 * tag arithmetic here rely on values already in range.
 */
#include "tools/host/requests.h"

#include <vector>

#include "fiscal/bytes.h"
#include "tools/host/tags.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

std::string tooLong(const char* what, size_t size, size_t max) {
  return std::string(what) + " takes " + std::to_string(size) + " bytes, more than the " +
         std::to_string(max) + " the register accepts";
}

// An empty text passes, so the length has to be checked as well. Comparing with '0' and '9'
// directly also keeps CP866 bytes above 127 out, whatever the sign of char.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A digit string of minDigits to maxDigits, zero-filled to maxDigits bytes.
std::string digitsProblem(const char* what, std::string_view number, size_t minDigits,
                          size_t maxDigits) {
  // One message covers both a wrong character and a wrong length; with limits 10 and 16 it reads
  // "must be 10 to 16 digits", with 10 and 10 "must be 10 digits".
  if (!allDigits(number) || number.size() < minDigits || number.size() > maxDigits) {
    std::string range = minDigits == maxDigits
                            ? std::to_string(maxDigits)
                            : std::to_string(minDigits) + " to " + std::to_string(maxDigits);
    return std::string(what) + " must be " + range + " digits";
  }
  return std::string();
}

// Appends exactly size bytes, cutting a longer text and filling a shorter one with zero bytes, so
// that the field after it keeps its offset.
void appendField(std::string* out, std::string_view text, size_t size) {
  std::string field(text.substr(0, size));
  field.resize(size, '\0');
  out->append(field);
}

// The open data's optional name: its length byte, then the name.
void appendCashierName(std::string* p, std::string_view name) {
  // Without a name not even a zero length byte is sent; the payload just ends earlier.
  if (name.empty()) return;
  // The length must fit one byte, so callers keep names within kMaxOpenCashierName; a length of
  // 256 would be written as 0.
  putFixed8(p, static_cast<uint8_t>(name.size()));
  p->append(name);
}

}  // namespace

std::string cashierHeader(const Login& login) {
  std::string h;
  putFixed8(&h, login.cashier);
  putFixed32(&h, login.password);
  return h;
}

std::string openDocumentPayload(const Login& login, std::string_view cashierName) {
  std::string p = cashierHeader(login);
  appendCashierName(&p, cashierName);
  return p;
}

// The operation type takes byte 5, right after the header, which moves the name's length to byte
// 6. A four-byte name gives 5 + 1 + 1 + 4 = 11 bytes.
std::string openReceiptPayload(const Login& login, uint8_t operationType,
                               std::string_view cashierName) {
  std::string p = cashierHeader(login);
  putFixed8(&p, operationType);
  appendCashierName(&p, cashierName);
  return p;
}

std::string elementPayload(const TlvTag& element) {
  return element.serialize();
}

// Reports the first problem found. Lengths are counted in bytes, and an optional field that is
// absent passes its check.
std::string itemProblem(const ReceiptItem& item) {
  if (item.name.empty()) return "the item has no name";
  if (item.name.size() > kMaxItemText) return tooLong("the name", item.name.size(), kMaxItemText);
  if (item.code.size() > kMaxItemText) return tooLong("the code", item.code.size(), kMaxItemText);
  if (item.extraCode.size() > kMaxItemText) {
    return tooLong("the extra code", item.extraCode.size(), kMaxItemText);
  }
  if (item.unit.size() > kMaxUnit) return tooLong("the unit", item.unit.size(), kMaxUnit);
  if (item.text && item.text->size() > kMaxExtraText) {
    return tooLong("the text", item.text->size(), kMaxExtraText);
  }
  // Zero is a valid price, while a quantity of zero is not.
  if (item.price < 0) return "the price is below zero";
  if (item.quantity.raw() <= 0) return "the quantity must be above zero";
  if (item.quantity.fractionDigits() > kMaxQuantityDigits) {
    return "the quantity has more than " + std::to_string(kMaxQuantityDigits) + " fraction digits";
  }
  int64_t product;
  // The product is formed only to see whether it fits a signed 64-bit number, then dropped. A
  // price of 10^10 with a raw quantity of 10^9 gives 10^19, above the limit of about 9.22 * 10^18,
  // and is refused.
  if (__builtin_mul_overflow(item.price, item.quantity.raw(), &product)) {
    return "price times quantity is too large";
  }
  if (item.taxNumber < 1 || item.taxNumber > 5) return "the tax number must be 1 to 5";
  if (item.section && (*item.section < 1 || *item.section > kMaxEntry)) {
    return "the section must be 1 to 20";
  }
  if (item.discount && (*item.discount < 1 || *item.discount > kMaxEntry)) {
    return "the discount number must be 1 to 20";
  }
  if (item.discountSum && *item.discountSum < 0) return "the discount sum is below zero";
  return std::string();
}

// Children go out in the order they are added here, and an optional field without a value adds no
// child rather than an empty one.
TlvTag receiptItemElement(const ReceiptItem& item) {
  std::vector<TlvTag> children;
  // The returned reference holds only until the next add, because growing the vector may move its
  // elements; each call therefore sets its value in the same statement.
  auto add = [&children](uint16_t t) -> TlvTag& {
    children.emplace_back(t);
    return children.back();
  };
  add(tag::kItemName).setBytes(item.name);
  add(tag::kPrice).setVln(item.price);
  add(tag::kQuantity).setFvln(item.quantity);
  if (!item.unit.empty()) add(tag::kUnit).setBytes(item.unit);
  add(tag::kTaxNumber).setU8(item.taxNumber);
  if (item.section) add(tag::kSectionNumber).setU8(*item.section);
  if (item.discount) add(tag::kDiscountNumber).setU8(*item.discount);
  if (item.discountSum) add(tag::kDiscountSum).setVln(*item.discountSum);
  if (!item.code.empty()) add(tag::kCode).setBytes(item.code);
  if (!item.extraCode.empty()) add(tag::kExtraCode).setBytes(item.extraCode);
  // Presence decides here, not length: a text that is given but empty still makes a child, unlike
  // an empty unit or code.
  if (item.text) add(tag::kExtraText).setBytes(*item.text);
  TlvTag element;
  element.setChildren(tag::kItem, children);
  return element;
}

TlvTag attachmentElement(std::string_view text) {
  TlvTag e;
  e.setBytes(tag::kAttachmentText, text);
  return e;
}

TlvTag cashierNameElement(std::string_view name) {
  TlvTag e;
  e.setBytes(tag::kCashierName, name);
  return e;
}

// The three tags do not follow one another, so a table maps the number to its tag. A number
// outside 1 to 3 never reaches the table and returns the element without a text.
TlvTag registrationTextElement(int which, std::string_view text) {
  static constexpr uint16_t kTags[] = {tag::kRegistrationText1, tag::kRegistrationText2,
                                       tag::kRegistrationText3};
  TlvTag e;
  if (which >= 1 && which <= 3) e.setBytes(kTags[which - 1], text);
  return e;
}

std::string taxRateProblem(const TaxRateEntry& rate) {
  if (rate.number < 1 || rate.number > 5) return "the tax rate number must be 1 to 5";
  if (rate.kind > kTaxAdded) return "the tax kind must be none, included or added";
  // The rate counts hundredths of a percent: 2000 is 20.00 and 9999 is 99.99.
  if (rate.rate > 9999) return "the tax rate must be at most 99.99";
  if (rate.name.empty()) return "the tax rate has no name";
  if (rate.name.size() > kMaxTaxName) {
    return tooLong("the tax rate name", rate.name.size(), kMaxTaxName);
  }
  return std::string();
}

// All three children are written for every kind, so a rate of kind kTaxNone carries its rate and
// name too.
TlvTag taxRateElement(const TaxRateEntry& rate) {
  std::vector<TlvTag> children(3);
  children[0].setU8(tag::kTaxKind, rate.kind);
  children[1].setU16(tag::kTaxRate, rate.rate);
  children[2].setBytes(tag::kTaxName, rate.name);
  TlvTag e;
  // The rate's number is not a child but picks the tag: 1 gives 13105 and 5 gives 13109. A number
  // outside 1 to 5 would land on a tag outside that block.
  e.setChildren(static_cast<uint16_t>(tag::kTaxRateFirst + rate.number - 1), children);
  return e;
}

// The amounts are kopecks and the casts keep their bits: 12.50 is 1250, sent as E2 04 and six zero
// bytes.
std::string receiptClosePayload(int64_t cash, int64_t electronic) {
  std::string p;
  putFixed64(&p, static_cast<uint64_t>(cash));
  putFixed64(&p, static_cast<uint64_t>(electronic));
  return p;
}

std::string cashClosePayload(int64_t amount) {
  std::string p;
  putFixed64(&p, static_cast<uint64_t>(amount));
  return p;
}

std::string registrationClosePayload(std::string_view taxpayerNumber,
                                     std::string_view registrationNumber) {
  std::string p;
  // A 10-digit taxpayer number gets two zero bytes, so the registration number starts at byte 12
  // either way.
  appendField(&p, taxpayerNumber, 12);
  appendField(&p, registrationNumber, 16);
  return p;
}

std::string taxpayerNumberProblem(std::string_view number) {
  // Eleven digits lie inside the range tested next and would pass there, so they are refused
  // first.
  if (number.size() == 11) return "the taxpayer number must be 10 or 12 digits";
  return digitsProblem("the taxpayer number", number, 10, 12);
}

std::string registrationNumberProblem(std::string_view number) {
  return digitsProblem("the registration number", number, 10, 16);
}

// Six bytes, complete for reports without limits; the period and shift range reports append their
// bounds to it.
std::string reportPayload(const Login& login, ReportKind kind) {
  std::string p = cashierHeader(login);
  putFixed8(&p, kind);
  return p;
}

std::string periodReportPayload(const Login& login, uint32_t from, uint32_t to) {
  std::string p = reportPayload(login, kPeriodReport);
  putFixed32(&p, from);
  putFixed32(&p, to);
  return p;
}

// Shift numbers take two bytes each, making 10 bytes in all, where the four-byte bounds of a
// period make 14.
std::string shiftRangeReportPayload(const Login& login, uint16_t first, uint16_t last) {
  std::string p = reportPayload(login, kShiftRangeReport);
  putFixed16(&p, first);
  putFixed16(&p, last);
  return p;
}

std::string controlTapePayload(const Login& login, std::optional<uint32_t> from) {
  std::string p = cashierHeader(login);
  // Absent and zero differ: without a value the payload is the 5-byte header alone, while 0 is
  // sent as four bytes.
  if (from) putFixed32(&p, *from);
  return p;
}

std::string copyPayload(const Login& login, uint32_t docNumber) {
  std::string p = cashierHeader(login);
  putFixed32(&p, docNumber);
  return p;
}

std::string readTableEntryPayload(const Login& login, Table table, uint8_t entry) {
  std::string p = cashierHeader(login);
  putFixed8(&p, table);
  putFixed8(&p, entry);
  return p;
}

// Only the table number is put before the record, whose bytes follow as given; an entry number is
// not added here as it is for a read.
std::string writeTableEntryPayload(const Login& login, Table table, std::string_view record) {
  std::string p = cashierHeader(login);
  putFixed8(&p, table);
  p.append(record);
  return p;
}

std::string readSettingPayload(const Login& login, uint8_t id) {
  std::string p = cashierHeader(login);
  putFixed8(&p, id);
  return p;
}

// Starts with the same bytes as a read of the setting, so an empty value gives a payload equal to
// that read. The value's width must already suit the setting.
std::string writeSettingPayload(const Login& login, uint8_t id, std::string_view value) {
  std::string p = readSettingPayload(login, id);
  p.append(value);
  return p;
}

std::string setClockPayload(const Login& login, uint32_t time) {
  std::string p = cashierHeader(login);
  putFixed32(&p, time);
  return p;
}

std::string serialNumberProblem(std::string_view serial) {
  return digitsProblem("the serial number", serial, 10, 10);
}

// The digits travel as characters with no length byte, so a ten-digit serial makes 15 bytes.
std::string setSerialPayload(const Login& login, std::string_view serial) {
  return cashierHeader(login) + std::string(serial);
}

// No cashier header here: four style bytes come first and the text runs to the end of the payload.
// The switches share the fourth byte, so bold with cut gives 0x01 | 0x10 = 0x11.
std::string printTextPayload(const PrintStyle& style, std::string_view text) {
  std::string p;
  putFixed8(&p, style.lineSpacing);
  putFixed8(&p, style.align);
  putFixed8(&p, style.font);
  uint8_t flags = 0;
  if (style.bold) flags |= 0x01;
  if (style.reverse) flags |= 0x04;
  if (style.doubleSize) flags |= 0x08;
  if (style.cut) flags |= 0x10;
  putFixed8(&p, flags);
  p.append(text);
  return p;
}

std::string registrationItemPayload(uint16_t tag) {
  std::string p;
  putFixed16(&p, tag);
  return p;
}

}  // namespace fr::host
