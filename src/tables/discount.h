// The discount table: 20 programmable discounts, each a percentage of an
// item's sum or a fixed sum, with the label printed on the item. The file
// DISCOUNTS of the non-volatile directory is the lasting state; the
// discounts in force are also kept in a map, which is what receipts consult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/board.h"
#include "fiscal/amount.h"

namespace fr {

struct Discount {
  static constexpr size_t kRecordSize = 141;
  static constexpr size_t kMaxName = 127;
  static constexpr int32_t kPercentage = 1;
  // 0 and any negative kind: a fixed sum; 2 and above: no discount.
  static constexpr int32_t kNone = 2;

  uint8_t number = 0;
  int32_t kind = kNone;
  // Percentage: hundredths of a percent (1000 is 10.00 %); fixed: kopecks.
  int64_t value = 0;
  std::string name;  // CP866; the record keeps the first kMaxName bytes

  // A percentage or fixed sum with a positive value.
  bool isInForce() const { return kind <= kPercentage && value > 0; }

  // Layout: number (1), kind (4 LE), value (8 LE), name NUL-filled (128).
  std::string toRecord() const;
  // False unless bytes is one whole record; then true when the number is in
  // 1..20.
  bool fromRecord(std::string_view bytes);

  bool operator==(const Discount&) const = default;
};

// Binds the table to board and rebuilds the map. A missing file is created
// with every discount out of force; otherwise the discounts in force are
// loaded (of two records with one number, the first counts). False when the
// file could not be created or read in full.
bool initDiscountTable(Board& board);

// False only for n outside 1..20. *out is the discount in force numbered n,
// or an entry that is not in force (kind kNone, value 0, no name) numbered n.
bool getDiscount(int n, Discount* out);

// Writes the entry's record and flushes; true when the whole record was
// written. The number leaves the map first and comes back only when the
// write succeeded and the entry is in force.
bool writeDiscount(const Discount& entry);

// The discount on an item of sum, for a discount in force: a percentage of sum
// at sum's divisor, or the fixed sum whatever sum is. 0 when sum or the value
// is not positive.
Amount discountSum(const Discount& entry, const Amount& sum);

// The printed label (CP866): empty when not in force, else the name, else
// "СКИДКА" with " <percentage>%" for a percentage.
std::string discountLabel(const Discount& entry);

// Unbinds the table and empties the map (tests).
void resetDiscountTable();

}  // namespace fr
