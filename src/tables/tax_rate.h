// One of the five tax rates of the registration: a rate word (bits 0-13 the
// rate in hundredths of a percent, bits 14-15 the kind) and a CP866 name.
// Its 32-byte form is the slot layout inside the registration record; its
// TLV form is how the host sends it and how receipts store their tax totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/amount.h"
#include "fiscal/tlv.h"

namespace fr {

class RegData;

class TaxRate {
 public:
  static constexpr size_t kSize = 32;
  static constexpr size_t kNameSize = 30;
  static constexpr size_t kSlots = 5;
  // Kind 3, rate 0: a slot that was never set.
  static constexpr uint16_t kUnsetWord = 0xC000;
  static constexpr uint16_t kRateMask = 0x3FFF;
  static constexpr uint16_t kMaxRate = 9999;  // 99.99 %

  enum Kind : uint8_t {
    kNoTax = 0,     // the tax amount is the turnover itself
    kIncluded = 1,  // tax included in the price
    kAdded = 2,     // tax added to the price
    kNotSet = 3,    // never valid
  };

  // Element tags: slot i is the structure kFirstTag + i.
  static constexpr uint16_t kFirstTag = 13105;
  static constexpr uint16_t kKindTag = 13102;
  static constexpr uint16_t kRateTag = 13103;
  static constexpr uint16_t kNameTag = 13104;
  // Whether a tag is one of the slot structures.
  static constexpr bool isSlotTag(uint16_t tag) {
    return tag >= kFirstTag && tag < kFirstTag + kSlots;
  }
  static constexpr uint16_t kTotalTag = 11102;

  // An unset slot: kind 3, rate 0, no name.
  TaxRate() = default;
  // The name is taken by setName's rule.
  TaxRate(uint16_t rateWord, std::string_view name);

  // The 32-byte slot form (needs at least kSize bytes; shorter input gives an
  // unset entry). Name byte 29 is read as 0, so at most 29 name bytes come
  // out of a slot.
  static TaxRate fromBytes(std::string_view bytes);
  // Rate word, then the name zero-filled to 30 bytes.
  std::string toBytes() const;

  uint16_t rateWord() const { return word_; }
  uint8_t kind() const { return static_cast<uint8_t>(word_ >> 14); }
  uint16_t rateValue() const { return word_ & kRateMask; }
  const std::string& name() const { return name_; }

  void setKind(uint8_t kind);         // low 2 bits; the rate bits stay
  void setRateValue(uint16_t value);  // bits 14-15 dropped; the kind stays
  // A name of 1 to 30 bytes is kept (up to a zero byte inside it); any other
  // length leaves the name empty.
  void setName(std::string_view name);

  // Rate at most 99.99 %, kind not 3, name not empty.
  bool isValid() const;
  // Kind not 0 and rate not 0: the entry produces a tax-sum line.
  bool hasTaxSum() const;
  // The rate in percent with divisor 100 (2000 is 20.00 %).
  Amount rate() const;
  // The name of a valid entry; empty otherwise.
  std::string taxLabel() const;

  // Element kFirstTag + i holding kind, rate and name (in that order); the
  // second form adds the amount's raw value (kopecks) as a VLN last. An
  // index of 5 or more gives an empty element (tag 0).
  TlvTag toTlv(size_t i) const;
  TlvTag toTlv(size_t i, const Amount& amount) const;

  // Reads an element 13105..13109 into this entry (reset to unset first) and
  // reports its slot index. Any child other than kind, rate and name fails
  // the whole read; the second form also takes the total (divisor 100, 0.00
  // when absent). An element of another tag fails and changes nothing.
  bool fromTlv(const TlvTag& element, size_t* index);
  bool fromTlv(const TlvTag& element, size_t* index, Amount* amount);

  bool operator==(const TaxRate&) const = default;

 private:
  TlvTag slotElement(size_t i, const Amount* total) const;
  bool readTlv(const TlvTag& element, size_t* index, Amount* amount);

  uint16_t word_ = kUnsetWord;
  std::string name_;
};

// The tax of an item of that cost, at cost's divisor: 0 for an invalid entry
// or a cost of 0 or less; the cost itself for kind 0 or rate 0; otherwise
// the included or added tax, rounded by Amount::setDouble. The included-tax
// factor r / (100 + r) is first rounded to four decimals.
Amount taxAmount(const TaxRate& entry, const Amount& cost);

// Whether some slot has a kind other than 3 and a rate of at most 99.99 %.
bool anyTaxDefined(const RegData& reg);

}  // namespace fr
