/*
 * Exercises a table of 20 numbered discounts held in the DISCOUNTS file and mirrored in a map,
 * plus the record format, in-force rule, rounding and label of a single discount. Init takes the
 * board, creates a missing file and fills the map from it. Lookups and writes take no board and
 * work on what init left behind, so a table test calls init before either. Both sides are checked,
 * raw file bytes and lookup results, because the file may hold discounts that the map leaves out.
 */
#include "tables/discount.h"

#include <gtest/gtest.h>

#include "tests/support/nv_board.h"

namespace fr {
namespace {

constexpr char kDiscountWord[] = "\x91\x8A\x88\x84\x8A\x80";  // "СКИДКА" in CP866

// For kind 1 the value counts hundredths of a percent, so 1000 is 10.00%; for kind 0 and below it
// is a fixed sum in kopecks.
Discount makeDiscount(uint8_t number, int32_t kind, int64_t value, std::string name = "") {
  Discount d;
  d.number = number;
  d.kind = kind;
  d.value = value;
  d.name = std::move(name);
  return d;
}

class DiscountTableTest : public ::testing::Test {
 protected:
  // The table state outlives a fixture object, so without this reset one test's discounts would
  // reach the next.
  ~DiscountTableTest() override { resetDiscountTable(); }

  // A table file made of these records, padded with out-of-force ones.
  void writeTableFile(const std::vector<Discount>& records) {
    std::string content;
    for (const Discount& d : records) content += d.toRecord();
    // Padding numbers continue from the count of records, not from their numbers: six records are
    // followed by numbers 7 to 20.
    for (size_t n = records.size() + 1; n <= 20; ++n) {
      content += makeDiscount(static_cast<uint8_t>(n), 0, 0).toRecord();
    }
    testing::writeFile(nv_.board.nvPath("DISCOUNTS"), content);
  }

  testing::NvBoard nv_;
};

TEST_F(DiscountTableTest, FreshTableHasNoDiscountInForce) {
  ASSERT_TRUE(initDiscountTable(nv_.board));
  std::string content = nv_.nvFile("DISCOUNTS");
  // 20 records of 141 bytes: number 1, kind 4, value 8, name 128.
  ASSERT_EQ(content.size(), 2820u);
  for (int n = 1; n <= 20; ++n) {
    std::string expected(Discount::kRecordSize, '\0');
    expected[0] = static_cast<char>(n);
    EXPECT_EQ(content.substr((n - 1) * Discount::kRecordSize, Discount::kRecordSize), expected);
  }
  Discount d;
  ASSERT_TRUE(getDiscount(7, &d));
  // A valid number with nothing in force still succeeds and yields a kind 2, value 0 placeholder,
  // although the file holds kind 0.
  EXPECT_EQ(d, makeDiscount(7, 2, 0));
  EXPECT_FALSE(getDiscount(0, &d));
  EXPECT_FALSE(getDiscount(21, &d));
}

TEST_F(DiscountTableTest, LoadsTheDiscountsInForceFirstOfANumberWins) {
  // The fifth record repeats number 1, so number 5 has no record at all. Lookup goes by the stored
  // number, not by position.
  writeTableFile({makeDiscount(1, 1, 1000, "TEN"), makeDiscount(2, 1, 0), makeDiscount(3, 3, 500),
                  makeDiscount(4, -1, 300), makeDiscount(1, 0, 999), makeDiscount(6, 0, 500)});
  const std::string before = nv_.nvFile("DISCOUNTS");
  ASSERT_TRUE(initDiscountTable(nv_.board));
  EXPECT_EQ(nv_.nvFile("DISCOUNTS"), before);
  struct Case {
    int n;
    Discount expected;
  };
  for (const Case& k : {Case{1, makeDiscount(1, 1, 1000, "TEN")}, Case{2, makeDiscount(2, 2, 0)},
                        Case{3, makeDiscount(3, 2, 0)}, Case{4, makeDiscount(4, -1, 300)},
                        Case{5, makeDiscount(5, 2, 0)}, Case{6, makeDiscount(6, 0, 500)}}) {
    Discount d;
    ASSERT_TRUE(getDiscount(k.n, &d));
    EXPECT_EQ(d, k.expected) << "discount " << k.n;
  }
}

TEST_F(DiscountTableTest, InitEmptiesTheMap) {
  writeTableFile({makeDiscount(1, 1, 1000)});
  ASSERT_TRUE(initDiscountTable(nv_.board));
  // Same size, so init accepts it, but no record is in force; an init that only added entries
  // would still serve the old discount 1.
  testing::writeFile(nv_.board.nvPath("DISCOUNTS"), std::string(2820, '\0'));
  ASSERT_TRUE(initDiscountTable(nv_.board));
  Discount d;
  ASSERT_TRUE(getDiscount(1, &d));
  EXPECT_FALSE(d.isInForce());
}

TEST_F(DiscountTableTest, WriteFollowsTheMap) {
  ASSERT_TRUE(initDiscountTable(nv_.board));
  const Discount fixed = makeDiscount(9, 0, 250, "PROMO");
  ASSERT_TRUE(writeDiscount(fixed));
  // Discount n lives at offset (n - 1) * 141, so number 9 starts at byte 1128.
  EXPECT_EQ(nv_.nvFile("DISCOUNTS").substr(8 * Discount::kRecordSize, Discount::kRecordSize),
            fixed.toRecord());
  Discount d;
  ASSERT_TRUE(getDiscount(9, &d));
  EXPECT_EQ(d, fixed);

  // Written out of force: stored in the file, gone from the map.
  const Discount off = makeDiscount(9, 3, 250, "PROMO");
  ASSERT_TRUE(writeDiscount(off));
  EXPECT_EQ(nv_.nvFile("DISCOUNTS").substr(8 * Discount::kRecordSize, Discount::kRecordSize),
            off.toRecord());
  ASSERT_TRUE(getDiscount(9, &d));
  EXPECT_EQ(d, makeDiscount(9, 2, 0));
}

TEST_F(DiscountTableTest, LongNameIsStoredAsItsFirst127Bytes) {
  ASSERT_TRUE(initDiscountTable(nv_.board));
  ASSERT_TRUE(writeDiscount(makeDiscount(2, 1, 500, std::string(200, 'd'))));
  Discount d;
  ASSERT_TRUE(getDiscount(2, &d));
  EXPECT_EQ(d.name, std::string(127, 'd'));
  std::string record = nv_.nvFile("DISCOUNTS").substr(Discount::kRecordSize, Discount::kRecordSize);
  // The name starts after 1 + 4 + 8 bytes, and its 128th byte stays zero as terminator.
  EXPECT_EQ(record.substr(13), std::string(127, 'd') + '\0');
}

TEST_F(DiscountTableTest, FailedWriteTakesTheDiscountOutOfForce) {
  ASSERT_TRUE(initDiscountTable(nv_.board));
  ASSERT_TRUE(writeDiscount(makeDiscount(4, 1, 500)));
  // With the file gone the write fails, and the lookup must then serve neither the old 5.00% nor
  // the new 7.00%.
  ASSERT_TRUE(nv_.board.remove(nv_.board.nvPath("DISCOUNTS")));
  EXPECT_FALSE(writeDiscount(makeDiscount(4, 1, 700)));
  Discount d;
  ASSERT_TRUE(getDiscount(4, &d));
  EXPECT_FALSE(d.isInForce());
  EXPECT_FALSE(writeDiscount(makeDiscount(0, 1, 700)));
  EXPECT_FALSE(writeDiscount(makeDiscount(21, 1, 700)));
}

TEST_F(DiscountTableTest, ExistingFileIsNotRewritten) {
  // Init creates the file only when none exists; one of the wrong size makes it fail and is left
  // as found.
  testing::writeFile(nv_.board.nvPath("DISCOUNTS"), "short");
  EXPECT_FALSE(initDiscountTable(nv_.board));
  EXPECT_EQ(nv_.nvFile("DISCOUNTS"), "short");
}

TEST(DiscountRecord, Layout) {
  Discount d = makeDiscount(9, -1, 0x0102030405060708, "AB");
  std::string expected(Discount::kRecordSize, '\0');
  // Integers are little-endian. The literal has no zero byte, so all 15 are copied, and "AB" is a
  // separate literal because \x01AB would read as one escape.
  expected.replace(0, 15,
                   "\x09\xFF\xFF\xFF\xFF\x08\x07\x06\x05\x04\x03\x02\x01"
                   "AB");
  EXPECT_EQ(d.toRecord(), expected);
  Discount back;
  EXPECT_TRUE(back.fromRecord(expected));
  EXPECT_EQ(back, d);
}

TEST(DiscountRules, InForce) {
  struct Case {
    int32_t kind;
    int64_t value;
    bool inForce;
  };
  // In force means a positive value and a kind of 1 or less; negative kinds count as fixed sums.
  for (const Case& k :
       {Case{1, 0, false}, Case{3, 500, false}, Case{2, 1, false}, Case{1, -100, false},
        Case{1, 1, true}, Case{0, 500, true}, Case{-7, 1, true}}) {
    EXPECT_EQ(makeDiscount(1, k.kind, k.value).isInForce(), k.inForce)
        << "kind " << k.kind << " value " << k.value;
  }
}

TEST(DiscountRules, Sum) {
  struct Case {
    int32_t kind;
    int64_t value;
    Amount sum;
    Amount expected;
  };
  for (const Case& k : {
           // Ties go to the even kopeck: 10% of 12.35 is 1.235, giving 1.24, while 10% of 12.25 is
           // 1.225, giving 1.22. A fixed discount is not capped by the sum, so 5.00 on 3.00 stays
           // 5.00.
           Case{1, 1000, Amount::kopecks(1235), Amount::kopecks(124)},
           Case{1, 1000, Amount::kopecks(1225), Amount::kopecks(122)},
           Case{1, 1250, Amount(1000, 2000), Amount(1000, 250)},  // kept at the sum's divisor
           Case{0, 500, Amount::kopecks(300), Amount::kopecks(500)},
           Case{-1, 500, Amount::kopecks(300), Amount::kopecks(500)},
           Case{1, 1000, Amount::kopecks(0), Amount::kopecks(0)},
           Case{0, 0, Amount::kopecks(300), Amount::kopecks(0)},
       }) {
    Amount got = discountSum(makeDiscount(1, k.kind, k.value), k.sum);
    EXPECT_EQ(got.divisor(), k.expected.divisor());
    EXPECT_EQ(got.raw(), k.expected.raw())
        << "kind " << k.kind << " value " << k.value << " sum " << k.sum.toText();
  }
}

TEST(DiscountRules, Label) {
  EXPECT_EQ(discountLabel(makeDiscount(1, 1, 1000, "SALE")), "SALE");
  EXPECT_EQ(discountLabel(makeDiscount(1, 1, 1000)), std::string(kDiscountWord) + " 10.00%");
  EXPECT_EQ(discountLabel(makeDiscount(1, 0, 500)), kDiscountWord);
  // Being out of force beats having a name: the label is empty.
  EXPECT_EQ(discountLabel(makeDiscount(1, 3, 500, "SALE")), "");
}

}  // namespace
}  // namespace fr
