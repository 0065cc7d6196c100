// A store that failed or was cut short, seen at the next start: an answered
// failure stays undone, a store cut short is finished without touching the
// counter store's earlier entries, and the head area's zero part is zero
// again once no store is in progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/identity_memory.h"
#include "config/identity_store.h"
#include "core/status.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/sd_card.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/le_bytes.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"

namespace fr {
namespace {

using L = ArchiveLayout;
using Cut = testing::FaultBoard::PowerCut;
using testing::RegisterFixture;

// The part of the head area between the section sums and the base number.
constexpr uint64_t kZeroPartOffset =
    L::kSectionCountersOffset + L::kSectionCounterRecords * SectionCounters::kSize;
constexpr size_t kZeroPartSize = L::kBaseNumberOffset - kZeroPartOffset;

using MakeDocument = std::function<std::shared_ptr<BaseWorkDocument>(testing::DocumentMaker&)>;

// A kind of document, made afresh for each store.
struct Case {
  const char* name;
  MakeDocument make;
};
const Case kReceipt = {"receipt",
                       [](testing::DocumentMaker& m) -> std::shared_ptr<BaseWorkDocument> {
                         return m.receipt(0, {{1000, 1, 1}}, 1000);
                       }};
const Case kShiftClose = {"shift close", [](testing::DocumentMaker& m) { return m.shiftClose(); }};

// Faults at one write of a store, each armed at the n-th write (of the
// archive, of the card or of any file).
struct StoreFault {
  const char* name;
  void (*arm)(testing::FaultBoard& board, int n);
  bool cutsPower = false;
};
constexpr size_t kEveryByte = SIZE_MAX;
const StoreFault kPowerOnFaults[] = {
    {"short write, 256 bytes kept",
     [](testing::FaultBoard& b, int n) { b.tearNthWrite(n, kArchiveFileName, 256); }},
    {"short write, 1700 bytes kept",
     [](testing::FaultBoard& b, int n) { b.tearNthWrite(n, kArchiveFileName, 1700); }},
    {"short write, all but the last byte kept",
     [](testing::FaultBoard& b, int n) { b.tearNthWriteButLast(n, kArchiveFileName, 1); }},
    {"short write, the first sector kept",
     [](testing::FaultBoard& b, int n) { b.tearNthWriteAtSector(n, kArchiveFileName, 1); }},
    {"short write, all but the last sector kept",
     [](testing::FaultBoard& b, int n) { b.tearNthWriteAtSector(n, kArchiveFileName, -1); }},
    {"failed write whose bytes stay",
     [](testing::FaultBoard& b, int n) { b.tearNthWrite(n, kArchiveFileName, kEveryByte); }},
    {"failed flush whose bytes stay",
     [](testing::FaultBoard& b, int n) { b.failNthSync(n, kArchiveFileName); }},
    {"card pulled right after it", [](testing::FaultBoard& b, int n) { b.pullCardAfterWrite(n); }},
};
const StoreFault kPowerCuts[] = {
    {"power cut, write lost",
     [](testing::FaultBoard& b, int n) { b.cutPowerAtWrite(n, Cut::kDrop); }, true},
    {"power cut, write torn",
     [](testing::FaultBoard& b, int n) { b.cutPowerAtWrite(n, Cut::kTear, uint32_t(n)); }, true},
};

class StoreRecoveryTest : public ::testing::Test, protected testing::ArchiveFixture {
 protected:
  // A registration, a shift open and a deposit.
  void openShiftWithCash() {
    mustStore(maker.registration());
    mustStore(maker.shiftOpen());
    mustStore(maker.cash(true, 5000));
  }

  DocDescriptor last() {
    DocDescriptor d;
    EXPECT_TRUE(archive().readLastDescriptor(&d));
    return d;
  }

  Counters counters(FiscalStorage::CounterSet which) {
    Counters c;
    EXPECT_TRUE(archive().readCounters(which, &c));
    return c;
  }

  // Stores documents of the case with the fault at each write of the store
  // in turn, until one is stored before the fault's write: a store
  // answered with an error is absent, at once and after the card is back
  // and the register started again; one answered 0 is there; one the
  // power cut took may be either, and the next document follows it.
  void storeThrough(const Case& c, const StoreFault& fault);

  // Where the zero part holds something else, or "" when it is all zero.
  std::string zeroPartProblem() {
    const std::string bytes = fileBytes(kZeroPartOffset, kZeroPartSize);
    const size_t at = bytes.find_first_not_of('\0');
    if (bytes.size() == kZeroPartSize && at == std::string::npos) return "";
    return "byte " + std::to_string(kZeroPartOffset + at) + " is not zero";
  }
};

TEST_F(StoreRecoveryTest, AStoreThatAnsweredAnErrorStaysUndoneAfterARestart) {
  openShiftWithCash();
  // The shift close comes last: it ends the shift the receipt needs.
  for (const Case& c : {kReceipt, kShiftClose}) {
    SCOPED_TRACE(c.name);
    const DocDescriptor before = last();
    const std::string storeBefore = counterStoreBytes();
    int failed = 0;
    // The card stops taking writes at the n-th write of the store, the
    // journal's close among them; from some n on, the store was done by then.
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      board.failWritesFrom(n, kArchiveFileName);
      const int code = store(c.make(maker));
      board.clearFaults();
      if (code == 0) break;
      ASSERT_EQ(code, FiscalStorage::kArchiveError);
      ++failed;
      restart();
      ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
      EXPECT_EQ(last(), before);
      EXPECT_EQ(FrStatus::lastDocNumber(), before.number());
      EXPECT_TRUE(counterStoreBytes() == storeBefore);
    }
    EXPECT_GE(failed, 3);  // body, journal, and the writes in place
    // The document the store answered 0 for is the one after the last.
    restart();
    EXPECT_EQ(last().number(), before.number() + 1);
    EXPECT_EQ(last().bodyOffset(), before.bodyOffset() + before.bodyLength());
  }
}

void StoreRecoveryTest::storeThrough(const Case& c, const StoreFault& fault) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE(std::string(c.name) + ", " + fault.name + " at write " + std::to_string(n));
    const DocDescriptor before = last();
    const Counters shiftBefore = counters(FiscalStorage::CounterSet::kShift);
    const std::string storeBefore = counterStoreBytes();
    fault.arm(board, n);
    const int code = store(c.make(maker));
    const bool met = board.failedWrites() > 0 || board.cardIsPulled() || board.powerIsOff();
    const bool reachable = !board.cardIsPulled() && !board.powerIsOff();
    const bool cut = board.powerIsOff();
    board.clearFaults();
    ASSERT_TRUE(met || code == 0) << "refused with " << code << " without the fault";
    if (code != 0 && reachable) {
      EXPECT_EQ(last(), before);
      EXPECT_EQ(counters(FiscalStorage::CounterSet::kShift), shiftBefore);
    }
    restart();
    ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
    if (cut) {
      ASSERT_LE(last().number(), before.number() + 1);
      continue;
    }
    if (code == 0) {
      ASSERT_EQ(last().number(), before.number() + 1);
      if (!met) return;
      continue;
    }
    ASSERT_EQ(code, FiscalStorage::kArchiveError);
    EXPECT_EQ(last(), before);
    EXPECT_EQ(FrStatus::lastDocNumber(), before.number());
    EXPECT_EQ(counters(FiscalStorage::CounterSet::kShift), shiftBefore);
    EXPECT_TRUE(counterStoreBytes() == storeBefore);
    EXPECT_EQ(zeroPartProblem(), "");
  }
}

// Whatever reached the card of a store answered with an error, the document
// is not there, neither at once nor after the card is back and the register
// started again; a store answered 0 is there. Every write of each kind of
// document is tried with every fault.
TEST_F(StoreRecoveryTest, AStoreAnsweredWithAnErrorIsAbsentWhateverReachedTheCard) {
  openShiftWithCash();
  // In an order each can follow the one before.
  const Case cases[] = {
      kReceipt,
      {"withdrawal", [](testing::DocumentMaker& m) { return m.cash(false, 100); }},
      kShiftClose,
      {"shift open", [](testing::DocumentMaker& m) { return m.shiftOpen(); }},
      kShiftClose,
      {"registration",
       [](testing::DocumentMaker& m) { return m.registration("0000000002345678"); }},
      {"archive close", [](testing::DocumentMaker& m) { return m.archiveClose(); }},
  };
  for (const Case& c : cases) {
    for (const StoreFault& fault : kPowerOnFaults) storeThrough(c, fault);
  }
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kArchiveClosed));
}

// Numbers near the end of the 250000 slots: every fault at every write of
// the last stores leaves the numbering as it was or one further, up to the
// last slot, and nothing is ever numbered past it.
TEST_F(StoreRecoveryTest, NearTheEndOfTheSlotsFaultsNeverNumberPastTheLastOne) {
  openShiftWithCash();
  // Pretend the archive has taken all but its last 40 documents.
  DocDescriptor d = last();
  d.setNumber(L::kSlots - 40);
  patchFile(L::kLastDocumentOffset, d.toBytes());
  restart();
  for (const StoreFault& fault : kPowerOnFaults) storeThrough(kReceipt, fault);
  for (const StoreFault& fault : kPowerCuts) storeThrough(kShiftClose, fault);
  ASSERT_LT(last().number(), L::kSlots);
  while (last().number() < L::kSlots - 1) mustStore(maker.shiftOpen());
  // The last slot: a store torn at its head-state write (the body, the
  // journal and the slot come first) leaves it free, the next takes it.
  board.tearNthWriteButLast(4, kArchiveFileName, 1);
  EXPECT_EQ(store(maker.shiftClose()), FiscalStorage::kArchiveError);
  board.clearFaults();
  restart();
  EXPECT_EQ(last().number(), L::kSlots - 1);
  mustStore(maker.shiftClose());
  EXPECT_EQ(last().number(), L::kSlots);
  EXPECT_EQ(archive().freeCapacity(), 0u);
  const std::string headBefore = fileBytes(0, L::kHeadSize);
  EXPECT_EQ(store(maker.shiftClose()), FiscalStorage::kArchiveError);
  EXPECT_TRUE(fileBytes(0, L::kHeadSize) == headBefore);
  restart();
  EXPECT_EQ(last().number(), L::kSlots);
}

TEST_F(StoreRecoveryTest, TheZeroPartOfTheHeadAreaIsZeroWheneverNoStoreIsInProgress) {
  const MakeDocument documents[] = {
      [](testing::DocumentMaker& m) { return m.registration(); },
      [](testing::DocumentMaker& m) { return m.shiftOpen(); },
      [](testing::DocumentMaker& m) { return m.cash(true, 5000); },
      [](testing::DocumentMaker& m) -> std::shared_ptr<BaseWorkDocument> {
        return m.receipt(0, {{1000, 1, 1}}, 1000);
      },
      [](testing::DocumentMaker& m) { return m.cash(false, 100); },
  };
  for (const MakeDocument& make : documents) {
    mustStore(make(maker));
    EXPECT_EQ(zeroPartProblem(), "") << "after document " << last().number();
  }
  // A store whose slot cannot be written.
  board.failWritesAt(kArchiveFileName, *L::slotOffset(0, last().number() + 1));
  EXPECT_EQ(store(maker.cash(true, 100)), FiscalStorage::kArchiveError);
  board.clearFaults();
  EXPECT_EQ(zeroPartProblem(), "") << "after a failed store";

  // Stores cut short at each of their writes on the card, then a restart.
  for (Cut how : {Cut::kDrop, Cut::kTear}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(k);
      board.cutPowerAtWrite(k, how, static_cast<uint32_t>(k));
      store(maker.shiftClose());
      const bool cut = board.powerIsOff();
      board.clearFaults();
      restart();
      EXPECT_EQ(zeroPartProblem(), "") << (how == Cut::kDrop ? "lost" : "torn") << " write " << k;
      if (FrStatus::testFlags(FrStatus::kShiftOpen)) continue;
      mustStore(maker.shiftOpen());
      if (!cut) break;
    }
  }
}

// A register whose card was replaced and registered again: its counter
// store holds the entries of the first card, which only the store keeps. The shift close on the
// second card is cut short at each of its writes; after the restart the
// store still holds every earlier entry and the reports over the earlier
// shifts print as before.
TEST(StoreRecoveryRegisterTest, AShiftCloseCutShortOnAReplacedCardKeepsTheEarlierEntries) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();  // the register prints on a pseudo-terminal
  const std::string shiftRange =
      RegisterFixture::admin() + '\x06' + testing::le16(1) + testing::le16(2);
  for (Cut how : {Cut::kDrop, Cut::kTear}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(how == Cut::kDrop ? "lost" : "torn") + " write " +
                   std::to_string(k));
      RegisterFixture reg;
      reg.sealModel();
      reg.registerDevice();
      for (int shift = 0; shift < 2; ++shift) {
        reg.openShift();
        ASSERT_EQ(reg.call(19, RegisterFixture::admin()).code, 0);
        ASSERT_EQ(reg.call(20).code, 0);
      }
      // A new card: its archive starts after the store's last entry, and
      // documents follow a registration on it.
      std::filesystem::remove(reg.board().paths().mountPoint + kArchiveFileName);
      reg.restart();
      reg.registerDevice();
      reg.openShift();
      ASSERT_EQ(reg.core().storage()->lastDocument().number, 7u);
      const std::string storePath = reg.board().nvPath(kCounterStoreFileName);
      const std::string store = testing::readFile(storePath);
      ASSERT_EQ(store.size(), 4 * CounterStore::kEntrySize);
      const testing::Answer report = reg.call(177, shiftRange);
      ASSERT_EQ(report.code, 0);

      ASSERT_EQ(reg.call(19, RegisterFixture::admin()).code, 0);
      reg.board().cutPowerAtWrite(k, how, static_cast<uint32_t>(k));
      reg.call(20);
      const bool cut = reg.board().powerIsOff();
      reg.board().clearFaults();
      reg.restart();
      ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
      const std::string after = testing::readFile(storePath);
      EXPECT_TRUE(after.compare(0, store.size(), store) == 0)
          << "the store has " << after.size() / CounterStore::kEntrySize << " entries";
      EXPECT_EQ(reg.call(177, shiftRange), report);
      if (!cut) break;
    }
  }
}

// A registration whose identity memory write failed is answered 0, with
// the device-data flag, and is in the archive: the next start completes the
// identity memory from the archive's copy, and the register goes on.
TEST(StoreRecoveryRegisterTest, ARegistrationWhoseIdentityWriteFailedIsCompletedAtTheNextStart) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  RegisterFixture reg;
  reg.sealModel();
  reg.board().failWritesAt("eeprom", kRegDataOffset);
  reg.registerDevice();
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kDeviceDataError));
  const RegData registered = *identityStore().regData();
  reg.board().clearFaults();
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    reg.restart();
    EXPECT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive | FrStatus::kRegistered));
    EXPECT_FALSE(FrStatus::testFlags(FrStatus::kDeviceDataError));
    RegData inMemory;
    ASSERT_TRUE(readRegData(reg.board(), &inMemory));
    EXPECT_EQ(inMemory, registered);
  }
  EXPECT_EQ(reg.openShift().code, 0);
}

}  // namespace
}  // namespace fr
