// The archive after a restart: the counter store rebuilt from it, and the
// device status taken from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/status.h"
#include "documents/receipt_doc.h"
#include "storage/fiscal_storage.h"
#include "storage/sd_card.h"
#include "tests/support/archive_fixture.h"

namespace fr {
namespace {

class ArchiveRestartTest : public ::testing::Test, protected testing::ArchiveFixture {
 protected:
  std::string storePath() const { return sim.nvPath("STORAGE.INT"); }
  std::string lockPath() const { return sim.nvPath("STORAGE.INT.LOCK"); }

  // Two registrations, three shifts with receipts and cash, the last one
  // left open.
  void makeHistory() {
    mustStore(maker.registration());
    for (int shift = 1; shift <= 3; ++shift) {
      if (shift == 3) mustStore(maker.registration("0000000007654321"));
      mustStore(maker.shiftOpen());
      mustStore(maker.cash(true, 100000 * shift));
      mustStore(maker.receipt(0, {{12000, 1, 1}, {3000, 2, 2}}, 20000));
      mustStore(maker.receipt(2, {{5000, 1, 2}}, 5000));
      mustStore(maker.cash(false, 777));
      if (shift < 3) mustStore(maker.shiftClose());
    }
  }

  DocDescriptor firstShiftClose() {
    DocDescriptor close;
    for (uint32_t n = 1; archive().readDescriptor(n, &close) && close.type() != 2; ++n) {
    }
    EXPECT_EQ(close.type(), 2);
    return close;
  }

  // A second start-up on the same card: a new archive object.
  std::unique_ptr<FiscalStorage> restart() {
    FrStatus::reset();
    auto storage = openArchive();
    storage->rebuildCounterStore();
    storage->loadStatus();
    return storage;
  }
};

TEST_F(ArchiveRestartTest, TheRebuiltStoreIsTheOneWrittenLive) {
  makeHistory();
  mustStore(maker.shiftClose());
  mustStore(maker.archiveClose());
  const std::string live = counterStoreBytes();
  // Registrations, shift closes and the archive close: six entries.
  ASSERT_EQ(live.size(), 6 * CounterStore::kEntrySize);

  std::filesystem::remove(storePath());
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_TRUE(counterStoreBytes() == live);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(ArchiveRestartTest, ALongArchiveIsRebuiltInSeveralAppends) {
  // More shift closes than one append of the rebuild takes.
  mustStore(maker.registration());
  for (int shift = 0; shift < 1100; ++shift) {
    mustStore(maker.shiftOpen());
    mustStore(maker.shiftClose());
  }
  const std::string live = counterStoreBytes();
  ASSERT_EQ(live.size(), 1101 * CounterStore::kEntrySize);
  std::filesystem::remove(storePath());
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_TRUE(counterStoreBytes() == live);

  // Only whole entries are appended.
  EXPECT_FALSE(archive().counterStore().appendEntries(live.substr(0, 100)));
  EXPECT_TRUE(counterStoreBytes() == live);
}

TEST_F(ArchiveRestartTest, AnArchiveWithoutClosingDocumentsLeavesAnEmptyStore) {
  // Nothing to rebuild yet; the store still exists afterwards, so the next
  // start does not take it for a lost one (and print the warning again).
  ASSERT_FALSE(archive().counterStore().exists());
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_TRUE(archive().counterStore().exists());
  EXPECT_EQ(counterStoreBytes(), "");
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(ArchiveRestartTest, ALeftoverLockMeansTheStoreIsBuiltAgain) {
  makeHistory();
  const std::string live = counterStoreBytes();
  // A rebuild cut short: the lock and part of the store.
  testing::writeFile(storePath(), live.substr(0, CounterStore::kEntrySize + 100));
  testing::writeFile(lockPath(), "");
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_TRUE(counterStoreBytes() == live);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));

  // A store without a lock is kept, and given the entries it lacks: its
  // first entry, changed here, is not made again.
  std::string kept = live.substr(0, CounterStore::kEntrySize);
  kept.back() ^= 1;
  testing::writeFile(storePath(), kept);
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_TRUE(counterStoreBytes() == kept + live.substr(CounterStore::kEntrySize));
}

TEST_F(ArchiveRestartTest, AFailedRebuildKeepsItsLockForTheNextStart) {
  makeHistory();
  const std::string live = counterStoreBytes();
  // The first shift close's body cannot be read.
  const DocDescriptor close = firstShiftClose();
  std::filesystem::remove(storePath());
  board.failReadsAt(kArchiveFileName, close.bodyOffset());
  EXPECT_FALSE(archive().rebuildCounterStore());
  EXPECT_TRUE(std::filesystem::exists(lockPath()));

  board.clearFaults();
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_TRUE(counterStoreBytes() == live);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(ArchiveRestartTest, ARestartGivesTheStatusTheRegisterHadWithTheShiftOpen) {
  makeHistory();
  // The third shift is open: its shift open is the fifth document from the
  // end.
  DocDescriptor shiftOpen;
  ASSERT_TRUE(archive().readDescriptor(archive().lastDocument().number - 4, &shiftOpen));
  ASSERT_EQ(shiftOpen.type(), 7);
  const uint64_t cash = FrStatus::cash();
  const uint16_t receipts = FrStatus::receiptNumber();
  const FiscalStorage::LastDocument last = archive().lastDocument();

  auto storage = restart();
  EXPECT_EQ(FrStatus::shiftNumber(), 3);
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kShiftOpen));
  EXPECT_EQ(FrStatus::receiptNumber(), receipts);
  EXPECT_EQ(receipts, 2);
  EXPECT_EQ(FrStatus::cash(), cash);
  EXPECT_EQ(FrStatus::openDocNumber(), shiftOpen.number());
  EXPECT_EQ(FrStatus::openTime(), shiftOpen.dateTime());
  EXPECT_EQ(FrStatus::lastShiftDocNumber(), last.number);
  EXPECT_EQ(FrStatus::closeTime(), 0u);
  EXPECT_EQ(storage->lastDocument().number, last.number);
  EXPECT_EQ(storage->lastDocument().dateTime, last.dateTime);
  EXPECT_EQ(storage->registrationCount(), 2);
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kArchiveClosed));
}

TEST_F(ArchiveRestartTest, ARestartAfterTheShiftCloseAndTheArchiveClose) {
  makeHistory();
  auto close = maker.shiftClose();
  mustStore(close);
  const uint64_t cash = FrStatus::cash();

  restart();
  EXPECT_EQ(FrStatus::shiftNumber(), 3);
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kShiftOpen));
  EXPECT_EQ(FrStatus::lastShiftDocNumber(), close->docNumber());
  EXPECT_EQ(FrStatus::closeTime(), close->dateTime());
  EXPECT_EQ(FrStatus::cash(), cash);
  EXPECT_EQ(FrStatus::receiptNumber(), 2);

  mustStore(maker.archiveClose());
  restart();
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kArchiveClosed));
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kShiftOpen));
}

TEST_F(ArchiveRestartTest, AShiftCloseBodyWithAnElementCutShortFailsTheRebuild) {
  makeHistory();
  const DocDescriptor close = firstShiftClose();
  // After the type byte: the first element's length now runs past the body.
  const std::string body = fileBytes(close.bodyOffset(), close.bodyLength());
  patchFile(close.bodyOffset() + 3, std::string(2, '\xFF'));
  std::filesystem::remove(storePath());
  EXPECT_FALSE(archive().rebuildCounterStore());
  EXPECT_TRUE(std::filesystem::exists(lockPath()));

  patchFile(close.bodyOffset(), body);
  EXPECT_TRUE(archive().rebuildCounterStore());
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

}  // namespace
}  // namespace fr
