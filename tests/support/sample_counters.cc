/*
 * Fills one Counters and one GrossCounters with fixed literals, so each call gives the same values
 * for a test to expect.
 */
#include "tests/support/sample_counters.h"

namespace fr::testing {

Counters sampleCounters() {
  Counters c;
  c.setShiftNumber(7);
  c.setDepositsCount(2);
  c.setDepositsSum(150000);
  c.setWithdrawalsCount(1);
  c.setWithdrawalsSum(20000);
  c.setReceiptsCount(6);
  // The sum of the block counts below, 5 + 1.
  c.setCashInDrawer(330000);
  c.block(0).setCount(5);
  c.block(0).setTotal(250000);
  c.block(0).setCash(200000);
  c.block(0).setNonCash(50000);
  // The tax contained in 250000 at 20 % included: 250000 * 20 / 120, rounded.
  c.block(0).setTax(1, 41667);
  c.block(0).setTax(3, 500);
  c.block(3).setCount(1);
  c.block(3).setTotal(1000);
  c.block(3).setCash(1000);
  return c;
}

GrossCounters sampleGrossCounters() {
  GrossCounters g;
  g.setShiftNumber(40);
  g.setDepositsCount(9);
  g.setDepositsSum(990000);
  g.setWithdrawalsCount(3);
  g.setWithdrawalsSum(120000);
  // Again the sum of the blocks, 500 + 12.
  g.setReceiptsCount(512);
  g.block(0).setCount(500);
  g.block(0).setTotal(12345678);
  g.block(0).setCash(10000000);
  g.block(0).setNonCash(2345678);
  g.block(2).setCount(12);
  g.block(2).setTotal(45600);
  g.block(2).setNonCash(45600);
  return g;
}

}  // namespace fr::testing
