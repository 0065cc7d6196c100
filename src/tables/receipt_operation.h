// One item (position) of a receipt: what was sold, at what price, in what
// quantity, in which section, under which tax and with which discount. The
// receipt builds it from the host's item element, checks it, adds its sums to
// its totals, prints it and stores it as the element 11059; a stored receipt
// rebuilds its items from that element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fiscal/amount.h"
#include "fiscal/tlv.h"
#include "tables/discount.h"
#include "tables/section.h"
#include "tables/tax_rate.h"

namespace fr {

struct ReceiptOperation {
  // Element tags; the item's children live inside kTagItem.
  static constexpr uint16_t kTagItem = 11059;                   // structured
  static constexpr uint16_t kTagCode = 11163;                   // text
  static constexpr uint16_t kTagExtraCode = 12000;              // text
  static constexpr uint16_t kTagName = 11030;                   // text
  static constexpr uint16_t kTagUnit = 12108;                   // text
  static constexpr uint16_t kTagSection = Section::kTagNumber;  // byte
  static constexpr uint16_t kTagTaxNumber = 11199;              // byte
  static constexpr uint16_t kTagTaxSum = TaxRate::kTotalTag;    // VLN, derived
  static constexpr uint16_t kTagPrice = 11079;                  // VLN, kopecks
  static constexpr uint16_t kTagDiscountSum = 11304;            // VLN, kopecks
  static constexpr uint16_t kTagCost = 11043;                   // VLN, derived
  static constexpr uint16_t kTagQuantity = 11023;               // FVLN
  static constexpr uint16_t kTagExtraText = 11029;              // text
  // A programmed discount's number; only the host sends it, never stored.
  static constexpr uint16_t kTagDiscountNumber = 11303;  // byte

  // The receipt keeps at most this much of the host's extra text.
  static constexpr size_t kMaxExtraText = 256;
  // Text fields must be shorter than these to be valid.
  static constexpr size_t kTextLimit = 128;
  static constexpr size_t kUnitLimit = 16;
  // More quantity fraction digits than this cannot be priced exactly.
  static constexpr uint32_t kMaxQuantityDivisor = 10'000'000;

  std::string code;       // printed after "КОД"
  std::string extraCode;  // stored and returned, not printed
  std::string name;
  std::string unit;  // printed after the quantity
  Amount price;      // kopecks
  Amount quantity;   // with the fraction digits it arrived with
  uint8_t taxNumber = 0;
  // Entries owned by the receipt; the item only refers to them.
  const Section* section = nullptr;
  const TaxRate* tax = nullptr;
  const Discount* discount = nullptr;
  Amount discountValue;  // a discount sum given directly, kopecks
  std::optional<std::string> extraText;

  // price × quantity formed exactly and rescaled to the price's divisor by
  // the device's rounding mode; 0 when the exact product does not fit.
  Amount sum() const;
  // The referenced discount's sum when it is in force, else discountValue.
  Amount discountAmount() const;
  Amount cost() const { return sum() - discountAmount(); }
  // The tax of cost() under the referenced rate; 0.00 without one.
  Amount taxAmount() const;

  // Whether the receipt may take the item: sound numbers (price and
  // discountValue not negative, at most 7 quantity fraction digits, an exact
  // product that fits), cost not negative, a valid tax numbered 1..5, a
  // section numbered 1..20 and a name, a positive quantity, and texts within
  // their limits.
  bool isValid() const;

  // The serialised element 11059; derived sums (tax, cost) are included.
  std::string toTlv() const;

  // Rebuilds the item from a stored 11059 element (its own tag is not
  // looked at) and reports the section and tax numbers found, 0 when absent,
  // for the caller to resolve. Derived and unknown children are skipped with
  // a diagnostic line. References are left to the caller; a stored discount
  // sum becomes discountValue, so cost() comes out as stored.
  void setStorageTag(const TlvTag& element, int* sectionNumber, int* taxNumberOut);

  // The quantity without trailing fraction zeros (2.000 is "2"), then " "
  // and the unit when there is one.
  std::string quantityText() const;

  // The printer bytes of the item's lines, in the short or the long layout
  // as the printer settings say, without a cut.
  std::string printItem() const;
};

}  // namespace fr
