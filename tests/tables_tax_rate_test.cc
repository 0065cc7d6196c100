/*
 * Checks a tax rate entry, a 16-bit word with a name: the tax it gives for a cost, when it is
 * valid, and its two stored forms, the 32-byte slot and the TLV element. The element's tag carries
 * the index of the rate, so reading one returns both an entry and an index, which RegData then
 * takes to store the entry. Reading and validity are separate: fromTlv can succeed and leave an
 * entry that isValid refuses.
 */
#include "tables/tax_rate.h"

#include <gtest/gtest.h>

#include "config/reg_data.h"
#include "tests/support/byte_list.h"

namespace fr {
namespace {

using testing::bytes;

// "НДС 20%" in CP866 (iconv -f UTF-8 -t CP866).
const std::string kVatName = "\x8D\x84\x91 20%";

// The top two bits of the word are the kind, the rest is the rate in hundredths of a percent:
// 0x8000 | 2000 is kind 2 at 20.00 %.
constexpr uint16_t kKind0 = 0x0000;
constexpr uint16_t kKind1 = 0x4000;
constexpr uint16_t kKind2 = 0x8000;
constexpr uint16_t kKind3 = 0xC000;

struct TaxCase {
  uint16_t word;
  int64_t cost;  // kopecks
  int64_t tax;   // kopecks
};

// Kind 1 takes the tax out of a cost that includes it, with a factor rounded to four places: 2000
// / 12000 gives 0.1667, and 12345 * 0.1667 = 2057.9 gives 2058. Kind 2 applies the rate to the
// cost directly.
TEST(TaxRate, TaxAmountOfEachKind) {
  const TaxCase cases[] = {
      {kKind1 | 2000, 10000, 1667},  // factor 0.1667
      {kKind1 | 1000, 11000, 1000},  // factor 0.0909: 9.999 rounds to 10.00
      {kKind1 | 2000, 12345, 2058},
      {kKind1 | 2000, 1000000, 166700},  // the rounded factor, not 10000.00 / 6
      {kKind2 | 2000, 10000, 2000},
      {kKind2 | 1000, 12345, 1234},   // 12.345 goes to the even neighbour
      {kKind1 | 0, 10000, 10000},     // rate 0: the cost itself
      {kKind0 | 2000, 12345, 12345},  // no tax charged: the turnover
  };
  for (const TaxCase& c : cases) {
    TaxRate entry(c.word, kVatName);
    Amount tax = taxAmount(entry, Amount::kopecks(c.cost));
    // raw() counts in units of 1 / divisor, so it is in kopecks only when the divisor is 100.
    EXPECT_EQ(tax.divisor(), 100u) << std::hex << c.word;
    EXPECT_EQ(tax.raw(), c.tax) << std::hex << c.word << " cost " << std::dec << c.cost;
  }
}

// The cost is tested first: even the words that return the cost itself, kind 0 and rate 0, give 0
// for a cost of -100.
TEST(TaxRate, NoTaxOnNonPositiveCostOrInvalidEntry) {
  for (uint16_t word : {kKind0 | 2000, kKind1 | 2000, kKind2 | 2000, kKind1 | 0}) {
    for (int64_t cost : {-100, 0}) {
      EXPECT_EQ(taxAmount(TaxRate(word, kVatName), Amount::kopecks(cost)).raw(), 0)
          << std::hex << word << " cost " << std::dec << cost;
    }
  }
  EXPECT_EQ(taxAmount(TaxRate(kKind3 | 2000, kVatName), Amount::kopecks(10000)).raw(), 0);
  EXPECT_EQ(taxAmount(TaxRate(kKind2 | 2000, ""), Amount::kopecks(10000)).raw(), 0);
}

// Valid means kind 0 to 2, a rate up to 9999 and a name. hasTaxSum looks only at the word, for a
// kind other than 0 with a rate other than 0, so an invalid entry can have it.
TEST(TaxRate, ValidityTaxSumAndLabel) {
  struct Case {
    uint16_t word;
    std::string name;
    bool valid;
    bool taxSum;
  };
  const Case cases[] = {
      {0x4000, "X", true, false},           // kind 1, rate 0
      {0xA70F, "X", true, true},            // kind 2, 99.99 %
      {kKind2 | 0x2710, "X", false, true},  // 100.00 %
      {kKind3 | 2000, "X", false, true},    // kind 3 is never valid
      {kKind3, "X", false, false},         {kKind2 | 2000, "", false, true},  // unnamed
      {kKind0 | 2000, "X", true, false},                                      // no tax charged
  };
  for (const Case& c : cases) {
    TaxRate entry(c.word, c.name);
    EXPECT_EQ(entry.isValid(), c.valid) << std::hex << c.word;
    EXPECT_EQ(entry.hasTaxSum(), c.taxSum) << std::hex << c.word;
    EXPECT_EQ(entry.taxLabel(), c.valid ? c.name : "") << std::hex << c.word;
  }
  Amount rate = TaxRate(kKind2 | 2000, kVatName).rate();
  EXPECT_EQ(rate.divisor(), 100u);
  EXPECT_EQ(rate.toText(), "20.00");
}

// The word goes low byte first, 0x87D0 as D0 87. The 7-byte name then ends at byte 9, and 23 zeros
// fill the slot to 32.
TEST(TaxRate, SlotForm) {
  TaxRate entry(kKind2 | 2000, kVatName);
  std::string slot = entry.toBytes();
  ASSERT_EQ(slot.size(), 32u);
  EXPECT_EQ(slot.substr(0, 2), bytes({0xD0, 0x87}));
  EXPECT_EQ(slot.substr(2, 7), kVatName);
  EXPECT_EQ(slot.substr(9), std::string(23, '\0'));
  EXPECT_EQ(TaxRate::fromBytes(slot), entry);
  // A slot whose name runs to the last byte keeps 29 of them.
  std::string full = bytes({0xE8, 0x43}) + std::string(30, 'N');
  EXPECT_EQ(TaxRate::fromBytes(full).name(), std::string(29, 'N'));
  EXPECT_EQ(TaxRate::fromBytes(full).rateWord(), 0x43E8);
}

TEST(TaxRate, ElementForm) {
  // Indexes run from 0 to 4, for tags 13105 to 13109; index 5 gives an empty element with tag 0.
  EXPECT_EQ(TaxRate(kKind2 | 2000, kVatName).toTlv(5).tag(), 0);
  EXPECT_EQ(TaxRate(kKind2 | 2000, kVatName).toTlv(0).serialize(),
            bytes({0x31, 0x33, 0x16, 0x00,              // 13105, 22 bytes
                   0x2E, 0x33, 0x01, 0x00, 0x02,        // 13102 kind 2
                   0x2F, 0x33, 0x02, 0x00, 0xD0, 0x07,  // 13103 rate 2000
                   0x30, 0x33, 0x07, 0x00}) +           // 13104 the name
                kVatName);
  TlvTag withTotal = TaxRate(kKind1 | 1000, "A").toTlv(4, Amount::kopecks(12345));
  EXPECT_EQ(withTotal.tag(), 13109);
  std::vector<TlvTag> children = withTotal.children();
  ASSERT_EQ(children.size(), 4u);
  // The total takes only the bytes it needs: 12345 is 0x3039, so two.
  EXPECT_EQ(children[3].serialize(), bytes({0x5E, 0x2B, 0x02, 0x00, 0x39, 0x30}));  // 11102
}

TEST(TaxRate, ReadingTheElementForm) {
  TaxRate original(kKind1 | 1000, kVatName);
  TaxRate entry;
  // Starts at a value no tag can give, so the 3 must come from the element: 13108 - 13105.
  size_t index = 9;
  ASSERT_TRUE(entry.fromTlv(original.toTlv(3), &index));
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(entry, original);

  Amount total;
  ASSERT_TRUE(entry.fromTlv(original.toTlv(2, Amount::kopecks(500)), &index, &total));
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(entry, original);
  EXPECT_EQ(total.divisor(), 100u);
  EXPECT_EQ(total.raw(), 500);
  // The registration form takes no total.
  EXPECT_FALSE(entry.fromTlv(original.toTlv(2, Amount::kopecks(500)), &index));
}

TEST(TaxRate, ReadingFailsOnForeignOrMalformedContent) {
  TaxRate entry;
  size_t index = 0;
  // One child with a tag that does not belong to a tax rate makes the whole read fail.
  std::vector<TlvTag> children = TaxRate(kKind2 | 2000, kVatName).toTlv(1).children();
  children.emplace_back(1008, "x");
  EXPECT_FALSE(entry.fromTlv(TlvTag(13106, serializeAll(children)), &index));

  TlvTag rateOnly;
  rateOnly.setU16(13103, 0xC7D0);  // the kind bits are dropped
  ASSERT_TRUE(entry.fromTlv(TlvTag(13106, rateOnly.serialize()), &index));
  EXPECT_EQ(index, 1u);
  // With no kind child the kind becomes 3, which is never valid, so callers must ask isValid even
  // after a successful read. The rate is 0xC7D0 without its top two bits, 0x07D0 or 2000.
  EXPECT_EQ(entry.kind(), 3);
  EXPECT_EQ(entry.rateValue(), 2000);
  EXPECT_FALSE(entry.isValid());

  TaxRate kept(kKind2 | 2000, kVatName);
  // 13110 is one past the last rate tag, and a foreign tag leaves the entry as it was.
  EXPECT_FALSE(kept.fromTlv(TlvTag(13110, rateOnly.serialize()), &index));
  EXPECT_EQ(kept, TaxRate(kKind2 | 2000, kVatName));
  EXPECT_FALSE(entry.fromTlv(TlvTag(13105, rateOnly.serialize() + "\x01"), &index));
  EXPECT_FALSE(entry.fromTlv(TlvTag(13105), &index));  // no children
}

// The element may carry a name of 30 bytes, but RegData keeps 29, as the slot does. An entry can
// therefore come back from RegData with a shorter name than it had.
TEST(TaxRate, NameLengthsFromTheElementAndFromRegData) {
  std::string name30(30, '\x8D');
  std::vector<TlvTag> children(2);
  children[0].setU8(13102, 2);
  children[1].setBytes(13104, name30);
  TlvTag element;
  element.setChildren(13105, children);
  TaxRate entry;
  size_t index = 0;
  ASSERT_TRUE(entry.fromTlv(element, &index));
  EXPECT_EQ(entry.name(), name30);

  RegData reg;
  ASSERT_TRUE(reg.setTaxRate(index, entry));
  EXPECT_EQ(reg.taxRate(index).name(), name30.substr(0, 29));

  children[1].setBytes(13104, std::string(31, 'N'));  // too long: no name
  element.setChildren(13105, children);
  // The entry still holds the 30-byte name here, so the read succeeds and clears it.
  ASSERT_TRUE(entry.fromTlv(element, &index));
  EXPECT_EQ(entry.name(), "");
}

// Only kind and rate count here, not isValid: a nameless entry of kind 0 is enough, while 0x2710,
// which is 100.00 %, is not.
TEST(TaxRate, AnyTaxDefined) {
  RegData reg;
  EXPECT_FALSE(anyTaxDefined(reg));
  ASSERT_TRUE(reg.setTaxRate(4, TaxRate(kKind2 | 0x2710, "X")));  // rate above 99.99 %
  EXPECT_FALSE(anyTaxDefined(reg));
  ASSERT_TRUE(reg.setTaxRate(3, TaxRate(kKind0, "")));  // a name is not needed
  EXPECT_TRUE(anyTaxDefined(reg));
}

}  // namespace
}  // namespace fr
