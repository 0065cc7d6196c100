// The storage steps of start-up (card, archive, counter store, status from
// the archive) as CoreWorker::init runs them, and the archive commands
// 54 to 57.
#include "core/storage_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/core_worker.h"
#include "core/status.h"
#include "storage/archive_layout.h"
#include "storage/sd_card.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/expected_print.h"
#include "tests/support/le_bytes.h"
#include "tests/support/line_settings.h"
#include "tests/support/records.h"
#include "tests/support/scripted_printer.h"

namespace fr {
namespace {

using L = ArchiveLayout;
using testing::SealedIdentity;

const std::vector<std::string> kWarning = {
    "ВНИМАНИЕ!",  "ИДЕТ ФОРМИРОВАНИЕ ВНУТРЕННЕГО", "ИДЕТ ФОРМИРОВАНИЕ",
    "ХРАНИЛИЩА!", "НЕ ВЫКЛЮЧАЙТЕ АППАРАТ",         "ДО ПЕЧАТИ ПРИВЕТСТВИЯ!",
};

class StorageStartupTest : public ::testing::Test, protected testing::ArchiveFixture {
 protected:
  StorageStartupTest() {
    // The identity memory holds the records documents are sealed with.
    std::string memory = id.model.bytes() + id.reg.bytes();
    memory.resize(4080, '\xFF');
    testing::writeFile(dir.file("eeprom"), memory + id.key);
    printer_.answerAlways('\0');
  }

  // The storage steps of a start-up, on a printer that answers at once.
  void startStorage() {
    FrStatus::reset();
    fr::startStorage(board, link_, &storage_);
  }

  // A whole start-up of the register with the core worker. Its printer
  // link waits for real while the printer resets, so only the tests that
  // need the core use it.
  CoreWorker& startCore(bool withPrinter) {
    if (withPrinter) sim.setPrinterLine(printer_.line());
    core_ = std::make_unique<CoreWorker>(board);
    core_->init();
    return *core_;
  }

  // A registered register with one shift closed and one open holding a
  // receipt, stored before the start-up under test.
  void makeHistory() {
    mustStore(maker.registration());
    mustStore(maker.shiftOpen());
    mustStore(maker.cash(true, 50000));
    mustStore(maker.shiftClose());
    mustStore(maker.shiftOpen());
    mustStore(maker.receipt(0, {{1500, 1, 2}}, 1500));
  }

  std::string storePath() const { return sim.nvPath("STORAGE.INT"); }
  std::string lockPath() const { return sim.nvPath("STORAGE.INT.LOCK"); }
  static std::string warningBytes() { return testing::expectedForm(3, 0x4C, kWarning, true); }

  test::ScriptedPrinter printer_;
  PrinterLink link_{printer_.line(), [](std::chrono::milliseconds) {}};
  std::unique_ptr<FiscalStorage> storage_;
  std::unique_ptr<CoreWorker> core_;
};

TEST_F(StorageStartupTest, WithoutACardTheArchiveFlagsAreClearAndCommandsAnswer5) {
  std::filesystem::remove(dir.file("card"));
  FrStatus::setFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive);
  ::testing::internal::CaptureStdout();
  CoreWorker& core = startCore(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NO SD CARD\n");
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive));
  EXPECT_EQ(core.storage(), nullptr);
  for (uint8_t code : {54, 55, 56, 57}) {
    const CoreApiResult r = core.dispatch(test::transaction(code, 1));
    EXPECT_EQ(r.code(), 5) << int(code);
    EXPECT_TRUE(r.data().empty());
  }
}

TEST_F(StorageStartupTest, AFreshCardGetsAnArchiveAndTheWarningComesBeforeTheGreeting) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();  // the printer is on a pseudo-terminal
  // Room for ten of the largest bodies beside the archive.
  testing::writeFile(dir.file("card.size"), std::to_string(L::kHeadSize + 409600));
  CoreWorker& core = startCore(true);
  ASSERT_NE(core.storage(), nullptr);
  EXPECT_EQ(std::filesystem::file_size(archivePath()), L::kHeadSize);
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kCardPresent));
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_EQ(FrStatus::freeCapacity(), 10u);
  EXPECT_EQ(FrStatus::registrationCount(), 0);
  EXPECT_EQ(FrStatus::lastDocNumber(), 0u);
  // No store existed: the warning came before the greeting.
  const std::string printed = printer_.waitForBytes(warningBytes().size() + 100);
  const size_t warning = printed.find(warningBytes());
  ASSERT_NE(warning, std::string::npos);
  EXPECT_NE(printed.find(SealedIdentity::kModelName, warning), std::string::npos);
}

TEST_F(StorageStartupTest, AValidArchiveWithoutItsStoreIsRebuiltUnderTheWarning) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();  // the printer is on a pseudo-terminal
  makeHistory();
  const std::string live = counterStoreBytes();
  ASSERT_EQ(live.size(), 2 * CounterStore::kEntrySize);
  std::filesystem::remove(storePath());

  startStorage();
  EXPECT_NE(printer_.waitForBytes(warningBytes().size()).find(warningBytes()), std::string::npos);
  EXPECT_TRUE(counterStoreBytes() == live);

  // The status is the archive's.
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive));
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kShiftOpen));
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kRegistered));
  EXPECT_EQ(FrStatus::shiftNumber(), 2);
  EXPECT_EQ(FrStatus::receiptNumber(), 1);
  EXPECT_EQ(FrStatus::cash(), 51500u);
  EXPECT_EQ(FrStatus::registrationCount(), 1);
  EXPECT_EQ(FrStatus::lastDocNumber(), 6u);
  EXPECT_EQ(FrStatus::lastDocTime(), maker.time());
  EXPECT_EQ(FrStatus::freeCapacity(), storage_->freeCapacity());
}

TEST_F(StorageStartupTest, ALeftoverLockRebuildsAnExistingStoreWithoutTheWarning) {
  makeHistory();
  const std::string live = counterStoreBytes();
  testing::writeFile(storePath(), live.substr(0, 100));
  testing::writeFile(lockPath(), "");

  startStorage();
  EXPECT_TRUE(counterStoreBytes() == live);
  EXPECT_FALSE(std::filesystem::exists(lockPath()));
  EXPECT_EQ(printer_.received(), "");
  EXPECT_EQ(FrStatus::shiftNumber(), 2);
}

TEST_F(StorageStartupTest, AnArchiveOfAnotherRegistrationIsNotUsed) {
  makeHistory();
  RegData other = id.reg;
  other.setRegistrationNumber("0000000009999999");
  ASSERT_TRUE(other.seal(id.model.serialText(), id.key));
  patchFile(L::kRegDataOffset, other.bytes());

  CoreWorker& core = startCore(false);
  ASSERT_NE(core.storage(), nullptr);
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kCardPresent));
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_EQ(FrStatus::lastDocNumber(), 0u);
  EXPECT_EQ(FrStatus::shiftNumber(), 0);
  EXPECT_EQ(core.dispatch(test::transaction(54, 1)).code(), 5);
}

// A card put back as it was before the last shift close (an old copy, or a
// file system that lost its last writes): its archive ends before the
// counter store does, so numbering after it would issue the shift close's
// number again.
TEST_F(StorageStartupTest, AnArchiveEndingBeforeTheCounterStoreIsNotUsed) {
  makeHistory();
  const std::string older = testing::readFile(archivePath());
  auto close = maker.shiftClose();
  mustStore(close);
  const std::string current = testing::readFile(archivePath());
  testing::writeFile(archivePath(), older);

  ::testing::internal::CaptureStdout();
  CoreWorker& core = startCore(false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("counter store"), std::string::npos) << out;
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kCardPresent));
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_EQ(FrStatus::lastDocNumber(), 0u);
  // Refused by the status checks: an archive close, the archive commands.
  const std::string admin = std::string(1, '\x14') + testing::le32(FISCAL_ADMIN_PASSWORD);
  EXPECT_EQ(core.dispatch(test::transaction(24, 1, admin)).code(), 5);
  EXPECT_EQ(core.dispatch(test::transaction(54, 2)).code(), 5);
  EXPECT_TRUE(testing::readFile(archivePath()) == older);

  // With the current card back the register goes on after the shift close.
  testing::writeFile(archivePath(), current);
  startStorage();
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_EQ(FrStatus::lastDocNumber(), close->docNumber());
  auto open = maker.shiftOpen();
  EXPECT_EQ(storage_->storeDocument(open), 0);
  EXPECT_EQ(open->docNumber(), close->docNumber() + 1);
}

TEST_F(StorageStartupTest, ArchiveCommandsAnswerTheStoredRecords) {
  makeHistory();
  CoreWorker& core = startCore(false);
  struct Case {
    uint8_t code;
    uint64_t offset;
    size_t size;
  };
  const Case cases[] = {
      {54, L::kShiftCountersOffset, Counters::kSize},
      {55, L::kRegistrationCountersOffset, Counters::kSize},
      {56, L::kGrossCountersOffset, GrossCounters::kSize},
      {57, L::kSectionCountersOffset, 4 * SectionCounters::kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    const CoreApiResult r = core.dispatch(test::transaction(c.code, 9, "ignored"));
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.data(), fileBytes(c.offset, c.size));
  }
  Counters shift;
  ASSERT_TRUE(shift.fromBytes(core.dispatch(test::transaction(54, 1)).data()));
  EXPECT_EQ(shift.shiftNumber(), 2);
  EXPECT_EQ(shift.cashInDrawer(), 51500u);

  // A read that fails answers 5 without data.
  board.failReadsAt(kArchiveFileName, L::kShiftCountersOffset);
  const CoreApiResult failed = core.dispatch(test::transaction(54, 1));
  EXPECT_EQ(failed.code(), 5);
  EXPECT_TRUE(failed.data().empty());
  EXPECT_EQ(core.dispatch(test::transaction(55, 1)).code(), 0);
}

}  // namespace
}  // namespace fr
