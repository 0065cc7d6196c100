/*
 * Exercises the counter store on a simulated board in a temporary directory. A test appends
 * descriptor-and-counters entries whose figures derive from the shift number, then reads them back
 * through the store's walks and compares the sums with values worked out by hand. A recording
 * board between the store and the simulator logs file operations, so the tests can also pin the
 * order of writes and syncs. The remaining cases cover missing, empty and torn stores, ranges that
 * match nothing, and the lock used around a rebuild.
 */
#include "storage/counter_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "sim/sim_board.h"
#include "tests/support/recording_board.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

// Type codes carried by the descriptors. The walks tell entries apart by them: a registration
// restarts the sums since registration, and an archive close bounds the gross sums.
constexpr uint8_t kRegistration = 1;
constexpr uint8_t kShiftClose = 2;
constexpr uint8_t kArchiveClose = 4;

DocDescriptor descriptor(uint8_t type, uint32_t number, uint16_t shift, uint32_t dateTime = 0) {
  DocDescriptor d;
  d.setType(type);
  d.setNumber(number);
  d.setShiftNumber(shift);
  d.setDateTime(dateTime);
  // The offset moves with the number, so descriptors of two different documents differ here as
  // well when they are compared whole.
  d.setBodyOffset(16777220 + number);
  return d;
}

// The counters of one shift, every field derived from v.
Counters shiftSnapshot(uint64_t v) {
  // Values differ by shift where a sum must show which shifts went in, and are constant where it
  // must show how many did. Shifts 2 and 3 give deposits of 200 + 300 = 500 but a deposit count of
  // 1 + 1 = 2.
  Counters c;
  c.setShiftNumber(static_cast<uint16_t>(v));
  c.setDepositsCount(1);
  c.setWithdrawalsCount(2);
  c.setDepositsSum(v * 100);
  c.setWithdrawalsSum(v * 10);
  c.setReceiptsCount(3);
  c.setCashInDrawer(v * 1000);
  for (int t = 0; t < kOperationTypes; ++t) {
    OperationCounters& b = c.block(t);
    b.setCount(1);
    b.setTotal(v + t);
    b.setCash(v);
    b.setNonCash(t);
    b.setReserved(1, 5);
    b.setTax(t + 1, v);
  }
  return c;
}

// The members are built in declaration order: the directory, the simulator on it, the recorder
// around the simulator, then the store on the recorder. Reordering them would hand a constructor a
// reference or path that is not ready.
class CounterStoreTest : public ::testing::Test {
 protected:
  CounterStoreTest() : sim_(dir_.path()), board_(sim_), store_(board_) {
    std::filesystem::create_directory(dir_.path() + "nv");
  }

  // A snapshot goes in for registrations too, and its drawer cash is 1000 times the shift number.
  // The assertion ends this helper only, so a test runs on after a failed append.
  void append(uint8_t type, uint32_t number, uint16_t shift, uint32_t dateTime = 0) {
    DocDescriptor d = descriptor(type, number, shift, dateTime);
    Counters c = shiftSnapshot(shift);
    ASSERT_TRUE(store_.appendEntry(&d, &c));
  }

  std::string storeBytes() { return testing::readFile(store_.path()); }

  testing::TempDir dir_;
  SimBoard sim_;
  testing::RecordingBoard board_;
  CounterStore store_;
};

TEST_F(CounterStoreTest, MissingAndEmptyStores) {
  // A missing store fails every walk, an empty one succeeds; both give zeros.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty store" : "missing store");
    if (present) testing::writeFile(store_.path(), "");
    // The outputs start non-zero so that the comparisons with default objects prove the store
    // clears them, even when the walk itself fails.
    Counters counters = shiftSnapshot(9);
    GrossCounters gross;
    gross.setShiftNumber(9);
    DocDescriptor last = descriptor(2, 9, 9);
    EXPECT_EQ(store_.exists(), present);
    EXPECT_EQ(store_.lastDocumentNumber(), 0u);
    EXPECT_EQ(store_.countersSinceRegistration(&counters), present);
    EXPECT_EQ(counters, Counters());
    EXPECT_EQ(store_.grossCounters(&gross), present);
    EXPECT_EQ(gross, GrossCounters());
    EXPECT_EQ(store_.lastShiftClose(&last), present);
    EXPECT_EQ(last, DocDescriptor());
  }
}

TEST_F(CounterStoreTest, AppendWritesWholeEntriesDurably) {
  DocDescriptor registration = descriptor(kRegistration, 1, 0);
  ASSERT_TRUE(store_.appendEntry(&registration, nullptr));
  // An entry is 470 bytes: a 64-byte descriptor and 406 bytes of counters. The first append also
  // syncs the directory, because the file is new there; the second one, at offset 470, does not.
  EXPECT_EQ(board_.log(), (std::vector<std::string>{"open STORAGE.INT", "write STORAGE.INT 0+470",
                                                    "sync STORAGE.INT", "syncdir nv/"}));
  board_.clearLog();
  DocDescriptor close = descriptor(kShiftClose, 9, 1);
  Counters snapshot = shiftSnapshot(1);
  ASSERT_TRUE(store_.appendEntry(&close, &snapshot));
  EXPECT_EQ(board_.log(), (std::vector<std::string>{"open STORAGE.INT", "write STORAGE.INT 470+470",
                                                    "sync STORAGE.INT"}));
  // A registration appended without a snapshot has 406 zero bytes in its place, so entries keep
  // one size and can be found by position.
  EXPECT_EQ(storeBytes(),
            registration.toBytes() + std::string(406, '\0') + close.toBytes() + snapshot.toBytes());
  EXPECT_EQ(store_.lastDocumentNumber(), 9u);

  // No descriptor, or no snapshot for anything but a registration: refused.
  EXPECT_FALSE(store_.appendEntry(nullptr, &snapshot));
  for (uint8_t type : {kShiftClose, kArchiveClose}) {
    DocDescriptor d = descriptor(type, 10, 1);
    EXPECT_FALSE(store_.appendEntry(&d, nullptr));
  }
  // The refused calls wrote nothing: the size is still two entries, 2 × 470.
  EXPECT_EQ(storeBytes().size(), 940u);
}

TEST_F(CounterStoreTest, CountersSinceRegistrationSumTheShiftsAfterIt) {
  // Shift 1 lies before the registration and must stay out. The expected sums come from shifts 2
  // and 3: for block t the total is (2 + t) + (3 + t) = 5 + 2t.
  append(kShiftClose, 3, 1);
  append(kRegistration, 4, 1);
  append(kShiftClose, 8, 2);
  append(kShiftClose, 12, 3);
  Counters c;
  ASSERT_TRUE(store_.countersSinceRegistration(&c));
  EXPECT_EQ(c.shiftNumber(), 2);  // number of shifts
  EXPECT_EQ(c.depositsCount(), 2);
  EXPECT_EQ(c.withdrawalsCount(), 4);
  EXPECT_EQ(c.depositsSum(), 500u);
  EXPECT_EQ(c.withdrawalsSum(), 50u);
  EXPECT_EQ(c.receiptsCount(), 6u);
  EXPECT_EQ(c.cashInDrawer(), 3000u);  // the last shift's, not a sum
  for (int t = 0; t < kOperationTypes; ++t) {
    SCOPED_TRACE(t);
    const OperationCounters& b = c.block(t);
    EXPECT_EQ(b.type(), t);
    EXPECT_EQ(b.count(), 2u);
    EXPECT_EQ(b.total(), 5u + 2 * t);
    EXPECT_EQ(b.cash(), 5u);
    EXPECT_EQ(b.nonCash(), 2u * t);
    EXPECT_EQ(b.reserved(1), 10u);
    EXPECT_EQ(b.tax(t + 1), 5u);
  }
}

TEST_F(CounterStoreTest, RegistrationAsLastEntryGivesOnlyItsCash) {
  append(kShiftClose, 3, 1);
  // The registration's own snapshot supplies the drawer cash, 7 × 1000 = 7000; its other counters
  // must not leak into the result.
  append(kRegistration, 4, 7);
  Counters c;
  ASSERT_TRUE(store_.countersSinceRegistration(&c));
  Counters expected;
  expected.setCashInDrawer(7000);
  EXPECT_EQ(c, expected);
}

TEST_F(CounterStoreTest, GrossCountersReachBackToTheLastArchiveClose) {
  append(kShiftClose, 2, 1);
  append(kArchiveClose, 3, 1);
  append(kShiftClose, 5, 2);
  // A registration in the middle does not stop the gross walk, unlike the walk since registration.
  // Deposits are 200 + 300 + 400 = 900, and block 1 totals 3 + 4 + 5 = 12.
  append(kRegistration, 6, 2);
  append(kShiftClose, 9, 3);
  append(kShiftClose, 12, 4);
  GrossCounters g;
  ASSERT_TRUE(store_.grossCounters(&g));
  EXPECT_EQ(g.shiftNumber(), 3);  // shifts 2, 3 and 4
  EXPECT_EQ(g.depositsSum(), 900u);
  EXPECT_EQ(g.receiptsCount(), 9u);
  EXPECT_EQ(g.block(1).total(), 9u + 3);
  EXPECT_EQ(g.block(1).reserved(1), 15u);
  EXPECT_EQ(g.block(3).type(), 3);
}

TEST_F(CounterStoreTest, LastShiftCloseOrElseTheFirstEntry) {
  append(kRegistration, 1, 0);
  append(kRegistration, 2, 0);
  DocDescriptor d;
  ASSERT_TRUE(store_.lastShiftClose(&d));
  // With two registrations and no shift close the fallback is the first entry, not the latest.
  // Later on, a registration after the last close does not hide that close.
  EXPECT_EQ(d, descriptor(kRegistration, 1, 0));
  append(kShiftClose, 5, 1);
  append(kShiftClose, 7, 2);
  append(kRegistration, 8, 2);
  ASSERT_TRUE(store_.lastShiftClose(&d));
  EXPECT_EQ(d, descriptor(kShiftClose, 7, 2));
}

TEST_F(CounterStoreTest, ShiftRangeAndPeriod) {
  // Shift 0 at time 500 lies below both ranges asked for, so the walks must pass over it and go
  // on.
  append(kRegistration, 1, 0, 500);
  for (uint16_t shift = 1; shift <= 5; ++shift)
    append(kShiftClose, 10 * shift, shift, 1000 * shift);
  DocDescriptor first;
  DocDescriptor last;
  GrossCounters sum;
  ASSERT_TRUE(store_.sumShiftRange(2, 4, &first, &last, &sum));
  EXPECT_EQ(first.number(), 20u);
  EXPECT_EQ(last.number(), 40u);
  EXPECT_EQ(sum.shiftNumber(), 3);
  EXPECT_EQ(sum.depositsSum(), 900u);
  EXPECT_EQ(sum.block(0).count(), 3u);

  // Both ends of a period count: shift 2 at 2000 and shift 3 at exactly 3000 are in, and their
  // deposits make 200 + 300 = 500.
  ASSERT_TRUE(store_.sumPeriod(1500, 3000, &first, &last, &sum));
  EXPECT_EQ(first.shiftNumber(), 2);
  EXPECT_EQ(last.shiftNumber(), 3);
  EXPECT_EQ(sum.shiftNumber(), 2);
  EXPECT_EQ(sum.depositsSum(), 500u);

  // Nothing in range, or a reversed range: false, and the outputs zero.
  for (auto [a, b] : {std::pair<uint32_t, uint32_t>{6, 100}, {4, 2}}) {
    SCOPED_TRACE(a);
    // The outputs still hold the previous result at the first pass, so the zeros show that a
    // failed search clears them.
    EXPECT_FALSE(store_.sumShiftRange(a, b, &first, &last, &sum));
    EXPECT_EQ(first, DocDescriptor());
    EXPECT_EQ(last, DocDescriptor());
    EXPECT_EQ(sum, GrossCounters());
  }
}

TEST_F(CounterStoreTest, RangeWalkStopsAtTheFirstKeyPastTheRange) {
  append(kShiftClose, 1, 2);
  append(kShiftClose, 2, 5);
  append(kShiftClose, 3, 3);  // out of order: never reached
  DocDescriptor first;
  DocDescriptor last;
  GrossCounters sum;
  // Shift 5 is past the range and ends the walk, so shift 3 behind it is not summed although it
  // matches. The walk relies on keys that do not decrease.
  ASSERT_TRUE(store_.sumShiftRange(2, 3, &first, &last, &sum));
  EXPECT_EQ(last.number(), 1u);
  EXPECT_EQ(sum.shiftNumber(), 1);
}

TEST_F(CounterStoreTest, TornAppendIsIgnoredAndCutOffByTheNextAppend) {
  append(kShiftClose, 4, 1, 100);
  append(kShiftClose, 6, 2, 200);
  std::string whole = storeBytes();
  testing::writeFile(store_.path(), whole + std::string(100, '\x07'));

  // The file has 1040 bytes, which is two whole entries and 100 bytes over. Readers must count
  // whole entries and leave the tail out.
  EXPECT_EQ(store_.lastDocumentNumber(), 6u);
  Counters c;
  ASSERT_TRUE(store_.countersSinceRegistration(&c));
  EXPECT_EQ(c.shiftNumber(), 2);
  EXPECT_EQ(c.cashInDrawer(), 2000u);
  DocDescriptor d;
  ASSERT_TRUE(store_.lastShiftClose(&d));
  EXPECT_EQ(d.number(), 6u);
  GrossCounters sum;
  DocDescriptor first;
  ASSERT_TRUE(store_.sumPeriod(0, 1000, &first, &d, &sum));
  EXPECT_EQ(sum.shiftNumber(), 2);

  board_.clearLog();
  append(kShiftClose, 9, 3);
  // The truncate to 940 has to come before the write. Appending behind the torn bytes would put
  // the new entry off the 470-byte grid and spoil later reads.
  EXPECT_EQ(board_.log(),
            (std::vector<std::string>{"open STORAGE.INT", "truncate STORAGE.INT 940",
                                      "write STORAGE.INT 940+470", "sync STORAGE.INT"}));
  std::string now = storeBytes();
  ASSERT_EQ(now.size(), 1410u);
  EXPECT_EQ(now.substr(0, 940), whole);
  EXPECT_EQ(store_.lastDocumentNumber(), 9u);
}

TEST_F(CounterStoreTest, LockAndRemovalAreDurableInTheRebuildOrder) {
  append(kShiftClose, 4, 1);
  board_.clearLog();
  // A rebuild cut short: the store is removed, then the lock made anew.
  ASSERT_TRUE(store_.removeStore());
  ASSERT_TRUE(store_.createLock());
  EXPECT_FALSE(store_.exists());
  EXPECT_TRUE(store_.lockExists());
  EXPECT_EQ(testing::readFile(store_.lockPath()), "");
  append(kShiftClose, 4, 1);
  ASSERT_TRUE(store_.removeLock());
  EXPECT_FALSE(store_.lockExists());
  // Each creation or removal is followed by a directory sync before the next step, so after a
  // power loss the lock is found whenever the store may be incomplete.
  EXPECT_EQ(board_.log(),
            (std::vector<std::string>{"remove STORAGE.INT", "syncdir nv/", "open STORAGE.INT.LOCK",
                                      "sync STORAGE.INT.LOCK", "syncdir nv/", "open STORAGE.INT",
                                      "write STORAGE.INT 0+470", "sync STORAGE.INT", "syncdir nv/",
                                      "remove STORAGE.INT.LOCK", "syncdir nv/"}));

  // Removing what is not there succeeds and still syncs the directory.
  board_.clearLog();
  EXPECT_TRUE(store_.removeLock());
  EXPECT_EQ(board_.log(), std::vector<std::string>{"syncdir nv/"});
}

}  // namespace
}  // namespace fr
