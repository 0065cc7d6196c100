#include "tools/archive/archive_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "storage/archive_layout.h"
#include "storage/counter_store.h"
#include "storage/store_journal.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/register_workload.h"
#include "tests/support/temp_dir.h"
#include "tools/archive/archive_dump.h"
#include "tools/archive/archive_settle.h"

namespace fr::testing {
namespace {

using L = ArchiveLayout;

// A register with two shifts of every kind of document.
class ArchiveCheckTest : public ::testing::Test {
 protected:
  // The register prints on the virtual printer through a pseudo-terminal.
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    // The fixed seed gives the same workload in every run, which the document numbers used below
    // rely on.
    std::mt19937 rng(7);
    std::vector<WorkStep> steps = firstSteps();
    for (int shift = 0; shift < 2; ++shift) {
      // Both shifts draw from one generator, so the second goes on from where the first left it.
      for (WorkStep& s : shiftSteps(rng)) steps.push_back(std::move(s));
    }
    // Each step needs the state left by the ones before it, so the first refused step ends the
    // setup.
    for (const WorkStep& s : steps) ASSERT_EQ(reg_.call(s.code, s.payload).code, 0) << int{s.code};
    paths_ = archive::resolvePaths(reg_.dir().path(), "", "");
  }

  std::vector<std::string> check() { return archive::checkArchive(paths_); }

  // Reads the register's files again (the checker replaces the identity).
  void TearDown() override { reg_.restart(); }

  RegisterFixture reg_;
  archive::ArchivePaths paths_;
};

::testing::AssertionResult failsWith(const std::vector<std::string>& failures,
                                     const std::string& part) {
  // One match is enough, and other failures may stand beside it, as one damaged byte can break
  // more than one check. Without a match, the message lists all that was found.
  for (const std::string& line : failures) {
    if (line.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  }
  auto out = ::testing::AssertionFailure() << "no failure mentions \"" << part << "\":";
  for (const std::string& line : failures) out << "\n  " << line;
  return out;
}

// The result is dereferenced at once, so n must be a number the layout has a slot for.
uint64_t slotOf(uint32_t n) {
  return *L::slotOffset(0, n);
}

TEST_F(ArchiveCheckTest, AGoodArchiveHoldsAndEachCorruptionIsFound) {
  {
    const auto failures = check();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  }
  const std::string archive = readFile(paths_.archive);
  const std::string eeprom = readFile(paths_.eeprom);
  const std::string store = readFile(paths_.store);
  DocDescriptor receipt;  // the first receipt: document 5
  receipt.fromBytes(archive.substr(slotOf(5), DocDescriptor::kSize));
  ASSERT_EQ(receipt.type(), 3);

  struct Case {
    const char* name;
    std::string* file;  // which copy is patched
    uint64_t offset;
    const char* expected;
  };
  std::string a = archive, e = eeprom, s = store;
  const Case cases[] = {
      {"a byte of a receipt's sealed body", &a, receipt.bodyOffset() + 8,
       "document 5: its body CRC"},
      {"the date of a descriptor", &a, slotOf(5) + 5, "document 5: its descriptor CRC"},
      {"the number in a descriptor", &a, slotOf(6) + 1, "document 6: its slot holds number"},
      {"the shift counters' receipt count", &a, L::kShiftCountersOffset + 22,
       "shift counters differ"},
      {"the gross counters' deposits", &a, L::kGrossCountersOffset + 6, "gross counters differ"},
      {"a section sum", &a, L::kSectionCountersOffset + 8, "section sums differ"},
      {"the registration history", &a, L::kRegistrationHistoryOffset, "registration history"},
      {"the first magic", &a, 0, "wrong magic at offset 0"},
      {"the second magic", &a, L::kSecondMagicOffset + 1, "wrong magic at offset 16777216"},
      {"a byte in the journal's place", &a, StoreJournal::kOffset + 700,
       "journal: a record cut short is left"},
      {"the device key", &e, 4080, "fiscal sign"},
      {"a counter store entry's counters", &s, 64 + 22, "counter store: the entry of document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a = archive, e = eeprom, s = store;
    (*c.file)[c.offset] = static_cast<char>((*c.file)[c.offset] ^ 0x5A);
    writeFile(paths_.archive, a);
    writeFile(paths_.eeprom, e);
    writeFile(paths_.store, s);
    EXPECT_TRUE(failsWith(check(), c.expected));
  }
  writeFile(paths_.archive, archive);
  writeFile(paths_.eeprom, eeprom);
  // A store that lacks its last entry, and one cut in the middle of it.
  writeFile(paths_.store, store.substr(0, store.size() - CounterStore::kEntrySize));
  EXPECT_TRUE(failsWith(check(), "entries for this archive, the archive gives"));
  writeFile(paths_.store, store.substr(0, store.size() - 100));
  EXPECT_TRUE(failsWith(check(), "ends in a partial entry"));
  writeFile(paths_.store, store);
  EXPECT_TRUE(check().empty());
}

TEST_F(ArchiveCheckTest, TheDumpShowsEveryDocumentWithItsNamedElements) {
  std::string out, error;
  ASSERT_TRUE(archive::dumpArchive(paths_.archive, &out, &error)) << error;
  std::vector<std::string> lines;
  // Text after the last newline would not be counted, so each document's line has to end with one.
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(out.substr(at, end - at));
  }
  // Registration, then two shifts of open, deposit, four receipts,
  // withdrawal and close.
  ASSERT_EQ(lines.size(), 1u + 2 * 8);
  // The host tool's field names and time form: ISO 8601 and the epoch.
  EXPECT_NE(lines[0].find("{\"docNumber\":1,\"docType\":1,\"doc\":\"registration\","
                          "\"dateTime\":\"20"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("\"dateTimeEpoch\":"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"name\":\"taxpayer number\""), std::string::npos) << lines[0];
  // Lines follow the document numbers from 0, so lines[4] is document 5, the receipt that the test
  // above damages.
  EXPECT_NE(lines[4].find("\"doc\":\"receipt\""), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("\"name\":\"item\",\"length\""), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find("\"text\":\""), std::string::npos) << lines[4];
  EXPECT_FALSE(archive::dumpArchive(reg_.dir().file("nothing"), &out, &error));
}

// The settle step leaves a register's files exactly as its next start does:
// a shift close cut at each of its writes (its store journal open, its
// counter store entry missing) is finished or undone the same way on a copy
// of the directory as by a restart on the original, and the copy then checks
// whole.
TEST(ArchiveSettleTest, AStoreCutShortIsSettledAsTheNextStartSettlesIt) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();  // the register prints on a pseudo-terminal
  int journalsOpen = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("torn write " + std::to_string(k));
    RegisterFixture reg;
    reg.sealModel();
    reg.registerDevice();
    reg.openShift();
    ASSERT_EQ(reg.call(19, RegisterFixture::admin()).code, 0);
    reg.board().cutPowerAtWrite(k, FaultBoard::PowerCut::kTear, static_cast<uint32_t>(k));
    reg.call(20);
    const bool cut = reg.board().powerIsOff();
    reg.board().clearFaults();
    if (!cut) break;

    TempDir twin;
    std::filesystem::copy(reg.dir().path(), twin.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const archive::ArchivePaths paths = archive::resolvePaths(twin.path(), "", "");
    if (failsWith(archive::checkArchive(paths), "journal: the store of document")) ++journalsOpen;
    EXPECT_TRUE(archive::settleRegister(twin.path()));
    reg.restart();
    const archive::ArchivePaths original = archive::resolvePaths(reg.dir().path(), "", "");
    EXPECT_TRUE(readFile(paths.archive) == readFile(original.archive));
    EXPECT_EQ(readFile(paths.store), readFile(original.store));
    EXPECT_EQ(readFile(paths.eeprom), readFile(original.eeprom));
    const auto failures = archive::checkArchive(paths);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    reg.restart();  // the checker replaced the register's identity
  }
  EXPECT_GE(journalsOpen, 2);  // cut in the slot and in the head state at least
}

}  // namespace
}  // namespace fr::testing
