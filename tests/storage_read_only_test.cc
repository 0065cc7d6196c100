// Media that take no writes, or no more bytes: a read-only non-volatile
// memory, a read-only card (write-protected, or turned read-only by the
// kernel while the register runs) and a full card. Reads never need write
// access, each trouble is told in one diagnostic line naming its cause, and
// the answers are those the register gives for a card or archive it cannot
// use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/status.h"
#include "fiscal/bytes.h"
#include "storage/counter_store.h"
#include "storage/sd_card.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"

namespace fr {
namespace {

using testing::Answer;
using testing::readFile;
using testing::RegisterFixture;

constexpr int kArchiveError = 5;
constexpr int kShiftNotOpen = 27;

// A registered register with an open shift.
void prepare(RegisterFixture& reg) {
  reg.sealModel();
  reg.registerDevice();
  reg.openShift();
}

// The lines written while f ran.
template <typename F>
std::string saying(F f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

size_t lines(const std::string& out) {
  return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

uint32_t lastNumber(RegisterFixture& reg) {
  return reg.core().storage()->lastDocument().number;
}

// The cashier table, the settings and the counter store are read without
// asking for write access: the cashier logs in and documents are stored on
// the card; one line tells that nothing written to the memory is kept.
TEST(ReadOnlyTest, AReadOnlyNonVolatileMemoryStillGivesItsTables) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();  // the register prints on a pseudo-terminal
  RegisterFixture reg;
  prepare(reg);
  const std::string store = readFile(reg.board().nvPath(kCounterStoreFileName));
  reg.board().turnReadOnly(reg.board().paths().nvDir);
  const std::string out = saying([&] { reg.restart(); });
  EXPECT_EQ(lines(out), 1u) << out;
  EXPECT_NE(out.find("read-only"), std::string::npos) << out;
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));

  const std::string later = saying([&] {
    reg.openSale();
    EXPECT_EQ(reg.closeSale().code, 0);
    EXPECT_EQ(reg.call(19, RegisterFixture::admin()).code, 0);
    EXPECT_EQ(reg.call(20).code, 0);
  });
  EXPECT_EQ(later.find("cannot be written"), std::string::npos) << later;
  EXPECT_TRUE(readFile(reg.board().nvPath(kCounterStoreFileName)) == store);
}

// A write-protected card: the archive is checked by reading it, is not
// used for documents (one line says why), and stays as it is.
TEST(ReadOnlyTest, AReadOnlyCardAtStartUpIsNotWrittenAndSaysSo) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  RegisterFixture reg;
  prepare(reg);
  const std::string archive = readFile(reg.archivePath());
  reg.board().turnReadOnly(reg.board().paths().mountPoint);
  const std::string out = saying([&] { reg.restart(); });
  EXPECT_EQ(lines(out), 1u) << out;
  EXPECT_NE(out.find("the card is read-only"), std::string::npos) << out;
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kUsableArchive));
  EXPECT_EQ(reg.call(21, RegisterFixture::admin() + '\0').code, kShiftNotOpen);
  EXPECT_TRUE(readFile(reg.archivePath()) == archive);
}

// The kernel turns the card read-only at any write of a receipt's store:
// the close answers 5 and one line says why; no write is tried on the card
// after that, and with the card mended the receipt is not there.
TEST(ReadOnlyTest, ACardTurnedReadOnlyWhileStoringIsWrittenNoMore) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    RegisterFixture reg;
    prepare(reg);
    const uint32_t before = lastNumber(reg);
    reg.openSale();
    reg.board().turnReadOnly(reg.board().paths().mountPoint, n);
    Answer closed;
    const std::string out = saying([&] { closed = reg.closeSale(); });
    if (closed.code == 0) {
      // The store was done before its n-th write (the journal's close at
      // the most): the receipt stays.
      reg.board().clearFaults();
      reg.restart();
      EXPECT_EQ(lastNumber(reg), before + 1);
      break;
    }
    ASSERT_EQ(closed.code, kArchiveError);
    EXPECT_EQ(lines(out), 1u) << out;
    EXPECT_NE(out.find("the card is read-only"), std::string::npos) << out;
    const int tried = reg.board().writes();
    EXPECT_EQ(reg.closeSale().code, kArchiveError);
    EXPECT_EQ(reg.board().writes(), tried);
    reg.board().clearFaults();
    reg.restart();
    ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
    EXPECT_EQ(lastNumber(reg), before);
    reg.openSale();
    EXPECT_EQ(loadU32(reg.closeSale().data, 0), before + 1);
  }
}

// The kernel marks the card read-only on finding its FAT damaged, while the
// archive, opened before, still takes writes (Linux after a FAT error): the
// next close answers 5 with one line, nothing reaches the card, and so it
// stays; with the card mended the receipt follows the last document.
TEST(ReadOnlyTest, ACardTheKernelMarkedReadOnlyIsWrittenNoMoreThoughItsFileTakesWrites) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  RegisterFixture reg;
  prepare(reg);
  const uint32_t before = lastNumber(reg);
  const std::string archive = reg.board().paths().mountPoint + kArchiveFileName;
  const std::string bytes = readFile(archive);
  reg.board().markReadOnly(reg.board().paths().mountPoint);
  reg.openSale();
  Answer first, second;
  const std::string out = saying([&] {
    first = reg.closeSale();
    second = reg.closeSale();
  });
  EXPECT_EQ(first.code, kArchiveError);
  EXPECT_EQ(second.code, kArchiveError);
  EXPECT_EQ(lines(out), 1u) << out;
  EXPECT_NE(out.find("the card is read-only"), std::string::npos) << out;
  EXPECT_TRUE(readFile(archive) == bytes);
  reg.board().clearFaults();
  reg.restart();
  ASSERT_TRUE(FrStatus::testFlags(FrStatus::kUsableArchive));
  reg.openSale();
  EXPECT_EQ(loadU32(reg.closeSale().data, 0), before + 1);
}

// A full card: the close answers 5, one line says the card is full, and
// nothing of the receipt stays.
TEST(ReadOnlyTest, AFullCardSaysSo) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  RegisterFixture reg;
  prepare(reg);
  const uint32_t before = lastNumber(reg);
  reg.openSale();
  reg.board().fillCard();
  Answer closed;
  const std::string out = saying([&] { closed = reg.closeSale(); });
  EXPECT_EQ(closed.code, kArchiveError);
  EXPECT_EQ(lines(out), 1u) << out;
  EXPECT_NE(out.find("the card is full"), std::string::npos) << out;
  reg.board().clearFaults();
  reg.restart();
  EXPECT_EQ(lastNumber(reg), before);
}

}  // namespace
}  // namespace fr
