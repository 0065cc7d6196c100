/*
 * Checks the conversion of counters to a TLV container and back. A container holds the shift-wide
 * values followed by one nested element per operation block, and the same element tag can appear
 * at both levels with a different meaning. Sums that are zero are left out of a block, and a block
 * with a zero count shrinks to that count. Reading back skips tags it does not know and reports
 * them on standard output.
 */
#include "records/counters_tlv.h"

#include <gtest/gtest.h>

#include <vector>

namespace fr {
namespace {

// Lists the direct children only, in stored order, so both a missing and a misplaced element show
// up.
std::vector<uint16_t> childTags(const TlvTag& container) {
  std::vector<uint16_t> tags;
  for (const TlvTag& e : container.children()) tags.push_back(e.tag());
  return tags;
}

// A shift's counters as documents carry them: reserved sums zero, the
// purchase block unused.
Counters shiftCounters() {
  // Block 2 has no cash and block 3 no non-cash, which lets the test see zero sums being left out.
  Counters c;
  c.setShiftNumber(12);
  c.setDepositsCount(2);
  c.setWithdrawalsCount(1);
  c.setDepositsSum(150000);
  c.setWithdrawalsSum(20000);
  c.setReceiptsCount(7);
  c.setCashInDrawer(330000);
  c.block(0).setCount(5);
  c.block(0).setTotal(250000);
  c.block(0).setCash(200000);
  c.block(0).setNonCash(50000);
  c.block(0).setTax(1, 41667);
  c.block(0).setTax(5, 1);
  c.block(2).setCount(1);
  c.block(2).setTotal(0x0123456789ABCDEFull);  // needs every VLN byte
  c.block(2).setNonCash(0x0123456789ABCDEFull);
  c.block(3).setCount(1);
  c.block(3).setTotal(100);
  c.block(3).setCash(100);
  return c;
}

TEST(CountersTlv, ElementsInTheirOrderAndRoundTrip) {
  Counters c = shiftCounters();
  TlvTag tlv;
  ASSERT_TRUE(countersToTlv(kTagShiftCounters, c, &tlv));
  EXPECT_EQ(tlv.tag(), 11194);
  // The order is fixed and not numeric: 12003 comes before 12002, and the block elements run
  // 11129, 11131, 11130, 11132 for blocks 0 to 3.
  EXPECT_EQ(childTags(tlv), (std::vector<uint16_t>{11038, 12001, 12003, 12002, 12004, 11118, 11136,
                                                   11129, 11131, 11130, 11132}));
  auto blocks = tlv.childMap();
  // A tax sum has tag 13109 + code, so codes 1 and 5 give 13110 and 13114. The codes between them
  // are zero and absent.
  EXPECT_EQ(childTags(blocks[11129]),
            (std::vector<uint16_t>{11118, 11201, 11136, 11138, 13110, 13114}));
  EXPECT_EQ(childTags(blocks[11130]), (std::vector<uint16_t>{11118, 11201, 11138}));
  EXPECT_EQ(childTags(blocks[11132]), (std::vector<uint16_t>{11118, 11201, 11136}));

  // Through the wire form and back.
  TlvTag parsed;
  ASSERT_TRUE(parsed.parse(tlv.serialize()));
  Counters back;
  ASSERT_TRUE(tlvToCounters(parsed, &back));
  EXPECT_EQ(back, c);
  EXPECT_EQ(back.toBytes(), c.toBytes());

  ASSERT_TRUE(countersToTlv(kTagRegistrationCounters, c, &tlv));
  EXPECT_EQ(tlv.tag(), 11158);
  // 11157 is the tag of the gross container, so full counters are refused under it.
  EXPECT_FALSE(countersToTlv(11157, c, &tlv));
  EXPECT_FALSE(countersToTlv(kTagShiftCounters, c, nullptr));
}

TEST(CountersTlv, ZeroCountBlockCarriesOnlyItsCount) {
  Counters c;
  c.block(1).setTotal(500);  // not carried while the count is 0
  c.block(1).setTax(2, 50);
  TlvTag tlv;
  ASSERT_TRUE(countersToTlv(kTagRegistrationCounters, c, &tlv));
  TlvTag purchase = tlv.childMap()[11131];
  TlvTag count;
  count.setU32(11118, 0);
  // The block element itself is still present, holding nothing but a count of 0.
  EXPECT_EQ(purchase.children(), std::vector<TlvTag>{count});
}

TEST(CountersTlv, GrossCountersRoundTripWithoutCashOrTaxes) {
  GrossCounters g;
  g.setShiftNumber(3);
  g.setDepositsCount(1);
  g.setDepositsSum(10);
  g.setReceiptsCount(4);
  g.block(0).setCount(4);
  g.block(0).setTotal(900);
  g.block(0).setCash(900);
  TlvTag tlv;
  ASSERT_TRUE(grossCountersToTlv(g, &tlv));
  EXPECT_EQ(tlv.tag(), 11157);
  // Withdrawals were never set, yet their elements are here: the zero rule applies inside blocks,
  // not at this level. Compared with the full counters only 11136, the cash in the drawer, is
  // missing.
  EXPECT_EQ(childTags(tlv), (std::vector<uint16_t>{11038, 12001, 12003, 12002, 12004, 11118, 11129,
                                                   11131, 11130, 11132}));
  // Inside a block 11136 is the cash sum, which the gross form does carry.
  EXPECT_EQ(childTags(tlv.childMap()[11129]), (std::vector<uint16_t>{11118, 11201, 11136}));
  GrossCounters back;
  ASSERT_TRUE(tlvToGrossCounters(tlv, &back));
  EXPECT_EQ(back, g);
  EXPECT_FALSE(grossCountersToTlv(g, nullptr));
}

TlvTag vln(uint16_t tag, int64_t v) {
  TlvTag e;
  e.setVln(tag, v);
  return e;
}

TEST(CountersTlv, UnknownElementsAreReportedAndSkipped) {
  TlvTag receipts;
  // Used twice below: directly in the container it is the number of receipts, inside the sale
  // block that block's count.
  receipts.setU32(11118, 3);
  TlvTag sale;
  sale.setChildren(11129, {receipts, vln(11201, 700), vln(1, 5), vln(13112, 70)});
  TlvTag container;
  // 13110 is a tax sum within a block but has no meaning at this level, so it must be reported.
  container.setChildren(kTagShiftCounters, {vln(13110, 9), receipts, vln(11136, 42), sale});

  ::testing::internal::CaptureStdout();
  Counters c;
  // An unknown element does not make the conversion fail.
  ASSERT_TRUE(tlvToCounters(container, &c));
  // Messages follow the order of the elements and have no separator between them, so the expected
  // text runs together.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tlvToCounters 81 UNKNOWN TAG 13110tlvToCounters 291 UNKNOWN TAG 1");
  EXPECT_EQ(c.receiptsCount(), 3u);
  EXPECT_EQ(c.cashInDrawer(), 42u);
  EXPECT_EQ(c.block(0).count(), 3u);
  EXPECT_EQ(c.block(0).total(), 700u);
  EXPECT_EQ(c.block(0).tax(3), 70u);
  // The 13110 found outside the block has not leaked into its tax sums.
  EXPECT_EQ(c.block(0).tax(1), 0u);

  // The gross form knows neither the cash in the drawer nor tax sums.
  ::testing::internal::CaptureStdout();
  GrossCounters g;
  // The container still has the shift tag, so the outer tag does not stop the gross reader.
  ASSERT_TRUE(tlvToGrossCounters(container, &g));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tlvToCounters 105 UNKNOWN TAG 13110tlvToCounters 105 UNKNOWN TAG 11136"
            "tlvToCounters 351 UNKNOWN TAG 1tlvToCounters 351 UNKNOWN TAG 13112");
  EXPECT_EQ(g.receiptsCount(), 3u);
  EXPECT_EQ(g.block(0).total(), 700u);

  EXPECT_FALSE(tlvToCounters(container, nullptr));
  EXPECT_FALSE(tlvToGrossCounters(container, nullptr));
}

}  // namespace
}  // namespace fr
