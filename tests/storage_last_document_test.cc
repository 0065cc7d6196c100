// The register's record of its last document, which outlives the card: an
// older copy of the card is not used, a new card is numbered after the
// documents of the card it replaces, shift numbers go on, no document is
// dated before the last one, and a damaged or missing record leaves the
// archive and the counter store to decide. The record's file keeps the
// newest whole copy when a write of it is torn.
#include "storage/last_document_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/status.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "storage/sd_card.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/fault_board.h"
#include "tests/support/le_bytes.h"
#include "tests/support/line_settings.h"
#include "tests/support/nv_board.h"
#include "tests/support/register_fixture.h"

namespace fr {
namespace {

using testing::Answer;
using testing::readFile;
using testing::RegisterFixture;
using testing::writeFile;

uint32_t numberOf(const Answer& closed) {
  return closed.data.size() >= 4 ? loadU32(closed.data, 0) : 0;
}

// A restart; what it wrote to standard output.
std::string restartSaying(RegisterFixture& reg) {
  ::testing::internal::CaptureStdout();
  reg.restart();
  return ::testing::internal::GetCapturedStdout();
}

size_t lines(const std::string& out) {
  return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

// A copy of the card taken after a shift open and put back after two
// receipts ends before the register's last document, which only the record
// knows (no registration, shift close or archive close came since): it is
// left as it is, and the numbers after it are not given out again.
TEST(LastDocumentTest, ACardCopyTakenBeforeTheLastDocumentsIsNotUsed) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();  // the register prints on a pseudo-terminal
  RegisterFixture reg;
  reg.sealModel();
  reg.registerDevice();
  reg.openShift();
  const std::string copy = readFile(reg.archivePath());
  EXPECT_EQ(reg.sell().code, 0);
  const uint32_t last = numberOf(reg.sell());
  const std::string current = readFile(reg.archivePath());

  writeFile(reg.archivePath(), copy);
  const std::string out = restartSaying(reg);
  EXPECT_EQ(lines(out), 1u) << out;
  EXPECT_NE(out.find("last stored document " + std::to_string(last)), std::string::npos) << out;
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_NE(reg.call(21, RegisterFixture::admin() + '\0').code, 0);
  EXPECT_TRUE(readFile(reg.archivePath()) == copy);

  writeFile(reg.archivePath(), current);
  reg.restart();
  EXPECT_EQ(numberOf(reg.sell()), last + 1);
}

// A card that died in an open shift, replaced without an archive close:
// the new card is numbered after the dead card's last document, and the
// next shift takes the number after the dead card's open shift.
TEST(LastDocumentTest, ANewCardGoesOnAfterTheDocumentsAndTheShiftOfTheCardItReplaces) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  RegisterFixture reg;
  reg.sealModel();
  reg.registerDevice();
  reg.openShift();
  ASSERT_EQ(reg.call(19, RegisterFixture::admin()).code, 0);
  ASSERT_EQ(reg.call(20).code, 0);
  reg.openShift();
  const uint16_t deadShift = FrStatus::shiftNumber();
  const uint32_t last = numberOf(reg.sell());

  std::filesystem::remove(reg.archivePath());
  reg.restart();
  ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kShiftOpen));
  EXPECT_EQ(numberOf(reg.registerDevice()), last + 1);
  EXPECT_EQ(numberOf(reg.openShift()), last + 2);
  EXPECT_EQ(FrStatus::shiftNumber(), deadShift + 1);
}

// On a new card the clock check still compares with the last document the
// register made: a clock set back before it refuses documents with 23.
TEST(LastDocumentTest, NoDocumentOnANewCardIsDatedBeforeTheLastOne) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  RegisterFixture reg;
  // Two days ahead of this machine's clock, which is after the build.
  writeFile(reg.dir().file("clock"), "172800\n");
  reg.sealModel();
  reg.registerDevice();
  reg.openShift();
  EXPECT_EQ(reg.sell().code, 0);

  std::filesystem::remove(reg.archivePath());
  reg.restart();
  writeFile(reg.dir().file("clock"), "0\n");
  EXPECT_EQ(reg.call(8, RegisterFixture::admin()).code, 23);
  writeFile(reg.dir().file("clock"), "172800\n");
  EXPECT_EQ(reg.call(8, RegisterFixture::admin()).code, 0);
}

class LastDocumentRecordTest : public ::testing::Test, protected testing::ArchiveFixture {
 protected:
  std::string recordPath() const { return sim.nvPath(kLastDocumentFileName); }

  LastDocumentRecord record() {
    LastDocumentFile file(board);
    LastDocumentRecord r;
    EXPECT_EQ(file.load(&r), LastDocumentFile::State::kWhole);
    return r;
  }
};

// Without a whole record the archive and the counter store decide, with
// one diagnostic line; the record is then made again from the archive.
TEST_F(LastDocumentRecordTest, ADamagedOrMissingRecordLeavesTheArchiveAndTheStoreToDecide) {
  mustStore(maker.registration());
  mustStore(maker.shiftOpen());
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
    size_t diagnostics;
  };
  const Case cases[] = {
      {"missing", [](const std::string& path) { std::filesystem::remove(path); }, 1},
      {"both copies damaged",
       [](const std::string& path) { writeFile(path, std::string(64, '\x5A')); }, 1},
      {"cut short", [](const std::string& path) { writeFile(path, readFile(path).substr(0, 20)); },
       1},
      // The copy before it is whole: the archive is newer than that one.
      {"the newest copy torn",
       [](const std::string& path) {
         std::string bytes = readFile(path);
         LastDocumentRecord r;
         uint32_t first = 0, second = 0;
         LastDocumentFile::fromCopy(bytes.substr(0, 32), &r, &first);
         LastDocumentFile::fromCopy(bytes.substr(32, 32), &r, &second);
         bytes[first > second ? 9 : 41] ^= 0x01;
         writeFile(path, bytes);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mustStore(maker.cash(true, 1000));
    const DocDescriptor last = [&] {
      DocDescriptor d;
      EXPECT_TRUE(archive().readLastDescriptor(&d));
      return d;
    }();
    c.damage(recordPath());
    ::testing::internal::CaptureStdout();
    restart();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines(out), c.diagnostics) << out;
    if (c.diagnostics > 0) {
      EXPECT_NE(out.find(recordPath()), std::string::npos) << out;
    }
    ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
    EXPECT_EQ(record(), LastDocumentRecord::of(last));
    auto next = maker.cash(true, 1000);
    mustStore(next);
    EXPECT_EQ(next->docNumber(), last.number() + 1);
  }
}

// The file holds two copies at 0 and 32 in the documented layout; a write
// goes to the older one, so a torn write leaves the one before it.
TEST(LastDocumentFileTest, ATornWriteLeavesTheCopyBeforeIt) {
  testing::NvBoard nv;
  testing::FaultBoard board(nv.board);
  LastDocumentFile file(board);
  LastDocumentRecord first{7, 1700000000, 2, 0, 0};
  LastDocumentRecord second{8, 1700000060, 2, 9, 0xA1B2C3D4};
  ASSERT_TRUE(file.save(first));
  ASSERT_TRUE(file.save(second));
  using testing::le16;
  using testing::le32;
  const std::string copy = le32(0x4C44524C) + le32(2) + le32(8) + le32(1700000060) + le16(2) +
                           le32(9) + le32(0xA1B2C3D4) + le16(0);
  const std::string bytes = nv.nvFile(kLastDocumentFileName);
  ASSERT_EQ(bytes.size(), LastDocumentFile::kSize);
  EXPECT_EQ(bytes.substr(0, 28), copy);
  EXPECT_EQ(bytes.substr(28, 4), le32(crc32(copy)));

  for (size_t kept : {size_t{0}, size_t{10}, size_t{31}}) {
    SCOPED_TRACE(kept);
    board.tearNthWrite(1, kLastDocumentFileName, kept);
    EXPECT_FALSE(file.save(LastDocumentRecord{9, 1700000120, 3, 0, 0}));
    board.clearFaults();
    LastDocumentRecord loaded;
    EXPECT_EQ(LastDocumentFile(board).load(&loaded), LastDocumentFile::State::kWhole);
    EXPECT_EQ(loaded, second);
  }
}

}  // namespace
}  // namespace fr
