/*
 * Packs a tax rate, its kind and its name into one entry, converts it to and from the slot bytes
 * and the TLV element, and computes the tax on a cost. The setters hold the limits: the rate and
 * kind setters mask their argument to their own bits of the shared word, and the name setter
 * bounds the length. Reading an element goes through those setters, and taxAmount relies on
 * isValid before it uses the rate.
 */
#include "tables/tax_rate.h"

#include <vector>

#include "config/reg_data.h"
#include "fiscal/bytes.h"

namespace fr {

TaxRate::TaxRate(uint16_t rateWord, std::string_view name) : word_(rateWord) {
  setName(name);
}

TaxRate TaxRate::fromBytes(std::string_view bytes) {
  TaxRate entry;
  if (bytes.size() < kSize) return entry;
  entry.word_ = loadU16(bytes, 0);
  // The last usable name byte is 29 (offset 30 of the slot); it is read as
  // a terminator so that a slot's name is always NUL-terminated.
  entry.name_ = fieldText(bytes.substr(2, kNameSize - 1));
  return entry;
}

std::string TaxRate::toBytes() const {
  std::string out;
  putFixed16(&out, word_);
  out += name_;
  // The setters keep the name within 30 bytes, so after the two-byte word this pads to 32 and does
  // not cut the name.
  out.resize(kSize, '\0');
  return out;
}

void TaxRate::setKind(uint8_t kind) {
  // Kind 1 with rate value 2000 gives 0x4000 | 0x07D0 = 0x47D0.
  word_ = static_cast<uint16_t>(rateValue() | ((kind & 0x03) << 14));
}

void TaxRate::setRateValue(uint16_t value) {
  word_ = static_cast<uint16_t>((word_ & ~kRateMask) | (value & kRateMask));
}

void TaxRate::setName(std::string_view name) {
  // An overlong name is dropped rather than cut, which also makes the entry invalid.
  name_ = (name.empty() || name.size() > kNameSize) ? std::string() : fieldText(name);
}

bool TaxRate::isValid() const {
  return rateValue() <= kMaxRate && kind() != kNotSet && !name_.empty();
}

bool TaxRate::hasTaxSum() const {
  return kind() != kNoTax && rateValue() != 0;
}

Amount TaxRate::rate() const {
  return Amount(100, rateValue());
}

std::string TaxRate::taxLabel() const {
  return isValid() ? name_ : std::string();
}

TlvTag TaxRate::toTlv(size_t i) const {
  return slotElement(i, nullptr);
}

TlvTag TaxRate::toTlv(size_t i, const Amount& amount) const {
  return slotElement(i, &amount);
}

TlvTag TaxRate::slotElement(size_t i, const Amount* total) const {
  if (i >= kSlots) return TlvTag();
  std::vector<TlvTag> children(3);
  children[0].setU8(kKindTag, kind());
  children[1].setU16(kRateTag, rateValue());
  children[2].setBytes(kNameTag, name_);
  if (total != nullptr) children.emplace_back().setVln(kTotalTag, total->raw());
  TlvTag element;
  element.setChildren(static_cast<uint16_t>(kFirstTag + i), children);
  return element;
}

bool TaxRate::fromTlv(const TlvTag& element, size_t* index) {
  return readTlv(element, index, nullptr);
}

bool TaxRate::fromTlv(const TlvTag& element, size_t* index, Amount* amount) {
  *amount = Amount();
  return readTlv(element, index, amount);
}

// amount is null in the registration form, where a total is not allowed.
bool TaxRate::readTlv(const TlvTag& element, size_t* index, Amount* amount) {
  if (!isSlotTag(element.tag())) return false;
  *index = element.tag() - kFirstTag;
  *this = TaxRate();
  bool ok = false;
  std::vector<TlvTag> children = element.children(&ok);
  if (!ok) return false;
  for (const TlvTag& child : children) {
    switch (child.tag()) {
      case kKindTag:
        setKind(child.getU8());
        break;
      case kRateTag:
        setRateValue(child.getU16());
        break;
      case kNameTag:
        setName(child.value());
        break;
      case kTotalTag:
        if (amount == nullptr) return false;
        *amount = Amount(100, child.getVln());
        break;
      default:
        // Children read before this one have already been applied, so after a false result the
        // entry may be partly filled.
        return false;
    }
  }
  // Success means the structure was readable, not that the entry is usable: without a kind child
  // the kind stays 3 and isValid is false.
  return true;
}

Amount taxAmount(const TaxRate& entry, const Amount& cost) {
  const Amount zero(cost.divisor(), 0);
  if (!entry.isValid() || cost.raw() <= 0) return zero;
  if (entry.rateValue() == 0 || entry.kind() == TaxRate::kNoTax) return cost;
  double r = entry.rate().toDouble();
  Amount tax(cost.divisor());
  if (entry.kind() == TaxRate::kIncluded) {
    Amount factor(10000);
    // At 20 % the factor is 20 / 120, kept as 0.1667, so a cost of 1000.00 yields 166.70 and not
    // 166.67.
    factor.setDouble(r / (r + 100.0));
    tax.setDouble(cost.toDouble() * factor.toDouble());
  } else {
    tax.setDouble(r * cost.toDouble() / 100.0);
  }
  return tax;
}

bool anyTaxDefined(const RegData& reg) {
  for (size_t i = 0; i < TaxRate::kSlots; ++i) {
    TaxRate entry = reg.taxRate(i);
    // The name is not looked at, so a slot without one counts here although isValid would refuse
    // it.
    if (entry.kind() != TaxRate::kNotSet && entry.rateValue() <= TaxRate::kMaxRate) return true;
  }
  return false;
}

}  // namespace fr
