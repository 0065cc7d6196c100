/*
 * Drives the configuration worker with raw command payloads and checks the answer code, the data
 * returned and the bytes left in the register's files. Payloads that identify a caller start with
 * a cashier header and then carry the command's data; the order in which these are checked differs
 * between commands, and the tables of cases pin which refusal wins. The cashier, section and
 * discount tables, the settings store, the register status and the default paper width live
 * outside the worker, so the fixture resets them before and after a test, and commands run in one
 * test see each other's effects.
 */
#include "workers/config_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/version.h"
#include "core/core_worker.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "printing/text_style.h"
#include "tables/cashier.h"
#include "tables/discount.h"
#include "tables/section.h"
#include "tests/support/byte_list.h"
#include "tests/support/le_bytes.h"
#include "tests/support/nv_board.h"
#include "tests/support/recording_board.h"
#include "tests/support/register_fixture.h"

namespace fr {
namespace {

using testing::bytes;
using testing::le32;

constexpr uint32_t kAdminPassword = FISCAL_ADMIN_PASSWORD;

// The cashiers of the fixture: number, rights, password.
constexpr uint8_t kReferenceClerk = 1;  // 0x0080: sections and discounts
constexpr uint8_t kCashierClerk = 2;    // 0x0100: the cashier table
constexpr uint8_t kSettingsClerk = 3;   // 0x0004: clock and settings
constexpr uint8_t kPlainClerk = 4;      // 0x0001: none of the above
constexpr uint8_t kNeverSetUp = 5;      // holds only its number: cannot log in

// Cashier 2 gets password 102, for example. The administrator does not follow that pattern,
// because its password comes from the build.
uint32_t passwordOf(uint8_t n) {
  return n == Cashier::kAdminNumber ? kAdminPassword : 100u + n;
}

Cashier makeCashier(uint8_t number, uint16_t rights, std::string name) {
  Cashier c;
  c.number = number;
  c.rights = rights;
  c.password = passwordOf(number);
  c.name = std::move(name);
  return c;
}

// The cashier header of cashier n with the password given, or its own.
std::string header(uint8_t n, uint32_t password) {
  return testing::RegisterFixture::cashierHeader(n, password);
}
std::string header(uint8_t n) {
  return header(n, passwordOf(n));
}

// A board whose non-volatile directory can be read but not written.
class ReadOnlyNvBoard : public testing::RecordingBoard {
 public:
  using RecordingBoard::RecordingBoard;
  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override {
    // Opens for reading pass through, so stored tables and settings can still be loaded. Other
    // modes under the non-volatile directory yield null, which is how the tests provoke answer 21
    // without touching the real files.
    if (mode != FileMode::kRead && path.starts_with(paths().nvDir)) return nullptr;
    return RecordingBoard::open(path, mode);
  }
};

struct Refusal {
  const char* what;
  std::string payload;
  int code;
};

class ConfigWorkerTest : public ::testing::Test {
 protected:
  // State left by an earlier test is cleared first, then the store is given a board, then the
  // tables are created so that the four clerks can be written into them. The checks are EXPECT,
  // since the ASSERT macros return from the function and cannot be used in a constructor.
  ConfigWorkerTest() {
    FrStatus::reset();
    resetDefaultPaperWidth();
    settingsStore().bind(&board());
    EXPECT_TRUE(initCashierTable(board()));
    EXPECT_TRUE(initSectionTable(board()));
    EXPECT_TRUE(initDiscountTable(board()));
    EXPECT_TRUE(writeCashier(makeCashier(kReferenceClerk, 0x0080, "REF")));
    EXPECT_TRUE(writeCashier(makeCashier(kCashierClerk, 0x0100, "CASH")));
    EXPECT_TRUE(writeCashier(makeCashier(kSettingsClerk, 0x0004, "SET")));
    EXPECT_TRUE(writeCashier(makeCashier(kPlainClerk, 0x0001, "PLAIN")));
  }
  // This body runs before nv_ is destroyed, so the settings store is reset while the board it was
  // bound to still exists.
  ~ConfigWorkerTest() override {
    resetCashierTable();
    resetSectionTable();
    resetDiscountTable();
    settingsStore().reset();
    resetDefaultPaperWidth();
    FrStatus::reset();
  }

  SimBoard& board() { return nv_.board; }

  CoreApiResult run(uint8_t code, std::string payload) { return runOn(board(), code, payload); }
  // A new worker serves one command, so whatever carries over between two calls sits in the
  // tables, stores and files. The board is a parameter so that a test can put a read-only one in
  // place of the fixture's.
  static CoreApiResult runOn(Board& b, uint8_t code, std::string payload) {
    CoreTransaction t;
    t.setCommand(code);
    t.setPayload(std::move(payload));
    return ConfigWorker(b).execute(t);
  }

  // Each payload given to the command answers its code and no data.
  void expectRefusals(uint8_t code, const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(::testing::Message() << "command " << int(code) << ": " << c.what);
      CoreApiResult r = run(code, c.payload);
      EXPECT_EQ(r.code(), c.code);
      EXPECT_TRUE(r.data().empty());
    }
  }

  // Gives the entry with its real password, which command 1 blanks. A failed read is reported as a
  // test failure and yields a default Cashier.
  Cashier storedCashier(int n) {
    Cashier c;
    EXPECT_TRUE(readCashier(n, &c));
    return c;
  }

  testing::NvBoard nv_;
};

TEST_F(ConfigWorkerTest, TheCoreHandsEveryConfigurationCodeToTheWorker) {
  // An empty payload: every command but the clock read is refused by its
  // header (command 1 by its rights); none is left unrecognised.
  CoreWorker core(board());
  const std::vector<std::pair<uint8_t, int>> cases = {
      {1, 16}, {2, 19}, {3, 0}, {4, 19}, {64, 19}, {65, 19}, {193, 19}, {194, 19},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(code));
    CoreTransaction t;
    t.setCommand(code);
    EXPECT_EQ(core.dispatch(t).code(), expected);
  }
}

TEST_F(ConfigWorkerTest, CashierHeaderOfTheCommandsThatNeedOne) {
  // The short header is filled with 20, the administrator's number, so the number is valid and the
  // length is what gets refused. An entry that was not set up is refused with 18 even for password
  // 0, the same answer as for a wrong password.
  const std::vector<Refusal> cases = {
      {"shorter than the header", std::string(4, '\x14'), 19},
      {"number below 1..20", header(0, 0) + "\x01", 19},
      {"number above 1..20", header(21, 0) + "\x01", 19},
      {"wrong password", header(kSettingsClerk, 999) + "\x01", 18},
      {"entry that cannot log in", header(kNeverSetUp, 0) + "\x01", 18},
  };
  // Command 1 looks at rights first and command 2 returns data with its refusals, so neither fits
  // this table.
  for (uint8_t code : {4, 64, 65, 193, 194}) expectRefusals(code, cases);
}

// Command 1: read a table entry.

TEST_F(ConfigWorkerTest, ReadEntryChecksRightsBeforeTheHeaderCode) {
  // The right is looked up by the claimed number before the header is judged. With a wrong
  // password, clerk 1, who holds 0x0080, gets 18, while clerk 4, who lacks it, gets 16. A header
  // cut short or a number out of range counts as having no rights and also gets 16. Once the
  // caller passes, a missing byte gives 19, an unknown table 20 and an entry outside 1..20 gives
  // 17.
  const std::vector<Refusal> cases = {
      {"3-byte payload", bytes({20, 30, 0}), 16},
      {"number outside 1..20", header(21, 0) + bytes({2, 1}), 16},
      {"wrong password, entry with the right", header(kReferenceClerk, 1) + bytes({2, 1}), 18},
      {"wrong password, entry without it", header(kPlainClerk, 1) + bytes({2, 1}), 16},
      {"cashier table without 0x0100", header(kReferenceClerk) + bytes({1, 1}), 16},
      {"sections without 0x0080", header(kCashierClerk) + bytes({2, 1}), 16},
      {"table 4 with 0x0080", header(kReferenceClerk) + bytes({4, 1}), 20},
      {"table 0", header(kReferenceClerk) + bytes({0, 1}), 20},
      {"no table number", header(kReferenceClerk), 19},
      {"no entry number", header(kReferenceClerk) + bytes({2}), 19},
      {"entry 21", header(kReferenceClerk) + bytes({2, 21}), 17},
      {"entry 0", header(kReferenceClerk) + bytes({3, 0}), 17},
      {"cashier entry 0", header(kCashierClerk) + bytes({1, 0}), 17},
  };
  expectRefusals(1, cases);
}

TEST_F(ConfigWorkerTest, ReadCashierEntryHidesThePassword) {
  CoreApiResult r = run(1, header(kCashierClerk) + bytes({1, kSettingsClerk}));
  ASSERT_EQ(r.code(), 0);
  Cashier expected = makeCashier(kSettingsClerk, 0x0004, "SET");
  // The expected answer is the stored record with its password set to 0, even though this caller
  // may edit cashiers.
  expected.password = 0;
  EXPECT_EQ(r.data(), expected.toRecord());

  CoreApiResult admin = run(1, header(kCashierClerk) + bytes({1, 20}));
  ASSERT_EQ(admin.code(), 0);
  ASSERT_EQ(admin.data().size(), Cashier::kRecordSize);
  // The password follows the number byte and two bytes of rights, so it starts at offset 3; the
  // administrator's is blanked as well.
  EXPECT_EQ(loadU32(admin.data(), 3), 0u);
}

TEST_F(ConfigWorkerTest, ReadCashierEntryComesFromTheFileWithItsNumber) {
  // A record whose number byte disagrees, written behind the table's back.
  std::string content = nv_.nvFile("CASHIERS");
  // Records lie in number order starting with entry 1, so entry 7 begins after six records. The
  // number byte inside this one says 9.
  Cashier odd = makeCashier(9, 0x0001, "ODD");
  content.replace((7 - 1) * Cashier::kRecordSize, Cashier::kRecordSize, odd.toRecord());
  testing::writeFile(board().nvPath("CASHIERS"), content);

  CoreApiResult r = run(1, header(kCashierClerk) + bytes({1, 7}));
  ASSERT_EQ(r.code(), 0);
  Cashier got;
  ASSERT_TRUE(got.fromRecord(r.data()));
  // The position in the file wins over the number stored there. The name shows that the answer
  // came from the changed file, not from a copy in memory.
  EXPECT_EQ(got.number, 7);
  EXPECT_EQ(got.name, "ODD");
  EXPECT_EQ(got.password, 0u);
}

TEST_F(ConfigWorkerTest, ReadSectionAndDiscountEntries) {
  // The check inside is EXPECT, because ASSERT cannot be used in a lambda that returns a value.
  auto readEntry = [this](uint8_t table, uint8_t n) {
    CoreApiResult r = run(1, header(kReferenceClerk) + bytes({table, n}));
    EXPECT_EQ(r.code(), 0);
    return r.data();
  };
  const Section section{3, "DAIRY"};
  ASSERT_TRUE(writeSection(section));
  EXPECT_EQ(readEntry(2, 3), section.toRecord());

  const Discount inForce{4, Discount::kPercentage, 1000, "TEN"};
  ASSERT_TRUE(writeDiscount(inForce));
  EXPECT_EQ(readEntry(3, 4), inForce.toRecord());

  // A discount out of force reads as an empty entry, whatever its file holds.
  ASSERT_TRUE(writeDiscount(Discount{6, 3, 500, "GONE"}));
  // Type 3 does not put a discount in force, so the value 500 and the name are withheld and the
  // answer equals a default Discount carrying the number alone.
  Discount blank;
  blank.number = 6;
  EXPECT_EQ(readEntry(3, 6), blank.toRecord());
}

// Command 2: write a table entry.

TEST_F(ConfigWorkerTest, WriteEntryAnswersWhatFollowedTheHeaderAndTable) {
  Section section;
  section.number = 2;
  section.setName("BREAD");
  const std::string record = section.toRecord();
  struct Case {
    const char* what;
    std::string payload;
    int code;
    std::string data;
  };
  // The answer returns what was not yet consumed when the refusal came. A header cut short leaves
  // nothing to return, a bad header leaves the table byte in front of the record, and once the
  // table number is read the record alone comes back. With no table number, clerk 1 gets 20 but
  // clerk 2, without 0x0080, gets 16, so rights are weighed before the number is found missing.
  // Table 0 is built with std::string(1, '\0'), since appending a literal zero byte would add
  // nothing.
  const std::vector<Case> cases = {
      {"3-byte payload", bytes({20, 30, 0}), 19, ""},
      {"number 21", header(21, 0) + "\x02" + record, 19, "\x02" + record},
      {"wrong password", header(kReferenceClerk, 1) + "\x02" + record, 18, "\x02" + record},
      {"table 4", header(kReferenceClerk) + "\x04" + record, 20, record},
      {"table 0", header(kReferenceClerk) + std::string(1, '\0') + record, 20, record},
      {"no data, with the right", header(kReferenceClerk), 20, ""},
      {"no data, without it", header(kCashierClerk), 16, ""},
      {"sections without 0x0080", header(kCashierClerk) + "\x02" + record, 16, record},
      {"cashiers without 0x0100", header(kReferenceClerk) + "\x01" + record, 16, record},
      {"short section record", header(kReferenceClerk) + "\x02" + record.substr(1), 22,
       record.substr(1)},
      {"discount record as a section", header(kReferenceClerk) + "\x02" + Discount().toRecord(), 22,
       Discount().toRecord()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreApiResult r = run(2, c.payload);
    EXPECT_EQ(r.code(), c.code);
    EXPECT_EQ(r.data(), c.data);
  }
  // The refused payloads carried section 2, so its name must still be empty.
  Section stored;
  ASSERT_TRUE(getSection(2, &stored));
  EXPECT_EQ(stored.name, "");

  CoreApiResult ok = run(2, header(kReferenceClerk) + "\x02" + record);
  EXPECT_EQ(ok.code(), 0);
  EXPECT_EQ(ok.data(), record);
  ASSERT_TRUE(getSection(2, &stored));
  EXPECT_EQ(stored.name, "BREAD");
  // Section 2 fills the second slot of 128 bytes, which starts at (2 - 1) * 128 = 128.
  EXPECT_EQ(nv_.nvFile("SECTIONS").substr(128, 128), record);
}

TEST_F(ConfigWorkerTest, WriteEntryRefusesRecordsNumberedOutsideTheTable) {
  // The numbers 0 and 21 lie just outside 1..20. The administrator sends the records, so missing
  // rights cannot be the cause of the refusal, and the answer is 22, the code a short section
  // record gets too.
  for (uint8_t table : {1, 2, 3}) {
    for (uint8_t number : {0, 21}) {
      SCOPED_TRACE(::testing::Message() << "table " << int(table) << " number " << int(number));
      std::string record = table == 1   ? makeCashier(number, 1, "X").toRecord()
                           : table == 2 ? Section{number, "X"}.toRecord()
                                        : Discount{number, 0, 100, "X"}.toRecord();
      EXPECT_EQ(run(2, header(20) + std::string(1, char(table)) + record).code(), 22);
    }
  }
}

TEST_F(ConfigWorkerTest, WriteDiscountPutsItInForce) {
  Discount fixed{7, 0, 250, "FIVE"};
  CoreApiResult r = run(2, header(kReferenceClerk) + "\x03" + fixed.toRecord());
  EXPECT_EQ(r.code(), 0);
  Discount got;
  ASSERT_TRUE(getDiscount(7, &got));
  EXPECT_EQ(got, fixed);
  // Discount 7 starts at (7 - 1) * 141 = 846. The file must hold the record byte for byte as it
  // was sent.
  EXPECT_EQ(nv_.nvFile("DISCOUNTS").substr(6 * 141, 141), fixed.toRecord());
}

TEST_F(ConfigWorkerTest, WriteEntryAnswers21WhenTheFileCannotBeWritten) {
  // With its file gone a table write fails; the file is not created anew.
  std::filesystem::remove(board().nvPath("SECTIONS"));
  std::filesystem::remove(board().nvPath("DISCOUNTS"));
  Section section{5, "X"};
  EXPECT_EQ(run(2, header(kReferenceClerk) + "\x02" + section.toRecord()).code(), 21);
  Discount discount{5, 0, 100, "X"};
  EXPECT_EQ(run(2, header(kReferenceClerk) + "\x03" + discount.toRecord()).code(), 21);
  // Memory must not run ahead of the file: after the failed write, discount 5 is still out of
  // force.
  Discount got;
  ASSERT_TRUE(getDiscount(5, &got));
  EXPECT_FALSE(got.isInForce());

  // The callers are cached by their login; the cashier file is gone now.
  EXPECT_EQ(run(1, header(kCashierClerk) + bytes({1, 1})).code(), 0);
  // Command 1 has just accepted this clerk while the file was there. With the file removed the
  // same header still passes, so the 21 comes from the write itself and not from the login.
  std::filesystem::remove(board().nvPath("CASHIERS"));
  Cashier entry = makeCashier(6, 0x0001, "NEW");
  EXPECT_EQ(run(2, header(kCashierClerk) + "\x01" + entry.toRecord()).code(), 21);
}

TEST_F(ConfigWorkerTest, CashierRecordWithPassword0KeepsTheStoredOne) {
  // A host may read an entry, change the name and send it back. The read gives password 0, and
  // returning that 0 must not wipe clerk 4's stored password, 104.
  CoreApiResult read = run(1, header(kCashierClerk) + bytes({1, kPlainClerk}));
  ASSERT_EQ(read.code(), 0);
  Cashier entry;
  ASSERT_TRUE(entry.fromRecord(read.data()));
  ASSERT_EQ(entry.password, 0u);
  entry.name = "RENAMED";

  CoreApiResult write = run(2, header(kCashierClerk) + "\x01" + entry.toRecord());
  EXPECT_EQ(write.code(), 0);
  // The echo is the record as sent, with password 0; the password that was kept does not appear in
  // it.
  EXPECT_EQ(write.data(), entry.toRecord());
  Cashier stored = storedCashier(kPlainClerk);
  EXPECT_EQ(stored.name, "RENAMED");
  EXPECT_EQ(stored.password, passwordOf(kPlainClerk));
  EXPECT_EQ(run(64, header(kPlainClerk) + "\x01").code(), 0);  // still logs in
}

TEST_F(ConfigWorkerTest, OnlyTheAdministratorWritesCashier20) {
  const std::string before = nv_.nvFile("CASHIERS");
  // Right 0x0100 lets clerk 2 rewrite entry 4 in the test before this one, but it is not enough
  // for entry 20.
  Cashier admin = makeCashier(20, 0x0001, "BOSS");
  CoreApiResult refused = run(2, header(kCashierClerk) + "\x01" + admin.toRecord());
  EXPECT_EQ(refused.code(), 16);
  EXPECT_EQ(refused.data(), admin.toRecord());
  // The whole file is compared, so a refused write that altered another entry would show too.
  EXPECT_EQ(nv_.nvFile("CASHIERS"), before);

  // The administrator keeps its rights mask whatever the record says.
  EXPECT_EQ(run(2, header(20) + "\x01" + admin.toRecord()).code(), 0);
  Cashier stored = storedCashier(20);
  EXPECT_EQ(stored.name, "BOSS");
  EXPECT_EQ(stored.rights, Cashier::kAdminRights);
  EXPECT_EQ(stored.password, kAdminPassword);
}

// Command 3: read the clock.

TEST_F(ConfigWorkerTest, ClockReadGivesTheBoardsTimeWhateverThePayload) {
  testing::writeFile(nv_.dir.file("clock"), "86400000\n");  // the register runs 1000 days ahead
  // No header is needed: an empty payload, a stray byte and a header with cashier 21 are answered
  // alike.
  for (const std::string& payload : {std::string(), std::string("\x01"), header(21, 0) + "xyz"}) {
    // The clock moves while the test runs, so the answer is held between two readings instead of
    // being compared with one.
    int64_t before = board().now();
    CoreApiResult r = run(3, payload);
    int64_t after = board().now();
    EXPECT_EQ(r.code(), 0);
    ASSERT_EQ(r.data().size(), 4u);
    uint32_t t = loadU32(r.data(), 0);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }
}

// Command 4: set the clock.

TEST_F(ConfigWorkerTest, SetClockRefusals) {
  // The last document is dated 100000 seconds ahead of the clock, so that lastDoc - 1 is refused
  // because of the document and not because of the build time.
  const uint32_t lastDoc = static_cast<uint32_t>(board().now()) + 100000;
  FrStatus::setLastDocTime(lastDoc);
  const std::vector<Refusal> cases = {
      {"without 0x0004", header(kPlainClerk) + le32(lastDoc), 16},
      {"3-byte time", header(kSettingsClerk) + le32(lastDoc).substr(0, 3), 22},
      {"5-byte time", header(kSettingsClerk) + le32(lastDoc) + bytes({0}), 22},
      {"no time", header(kSettingsClerk), 22},
      {"a second before the last document", header(kSettingsClerk) + le32(lastDoc - 1), 23},
  };
  expectRefusals(4, cases);
  // Before the build, with no document stored yet.
  FrStatus::setLastDocTime(0);
  EXPECT_EQ(run(4, header(kSettingsClerk) + le32(uint32_t(buildTime() - 1))).code(), 23);
  // The clock file appears when the clock is set, so its absence shows that none of the refused
  // calls moved it.
  EXPECT_FALSE(std::filesystem::exists(nv_.dir.file("clock")));
}

TEST_F(ConfigWorkerTest, SetClockMovesTheBoardsClock) {
  // The target lies 100000 seconds ahead, so a clock that had not moved would fail the lower bound
  // checked at the end.
  const uint32_t lastDoc = static_cast<uint32_t>(board().now()) + 100000;
  FrStatus::setLastDocTime(lastDoc);
  const std::string time = le32(lastDoc);  // exactly the last document's time is allowed
  CoreApiResult r = run(4, header(kSettingsClerk) + time);
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.data(), time);
  EXPECT_TRUE(std::filesystem::exists(nv_.dir.file("clock")));
  int64_t now = board().now();
  EXPECT_GE(now, lastDoc);
  EXPECT_LE(now, lastDoc + 60);  // the clock runs on from the new time
}

// Commands 64 and 65: device settings.

TEST_F(ConfigWorkerTest, DeviceSettingRead) {
  // Reading asks for no right that clerk 4 lacks. A missing id gives 22 and an unknown one 20,
  // while id 1 reads as 0 as long as there is no file.
  EXPECT_EQ(run(64, header(kPlainClerk)).code(), 22);
  EXPECT_EQ(run(64, header(kPlainClerk) + "\x02").code(), 20);
  CoreApiResult fresh = run(64, header(kPlainClerk) + "\x01");
  EXPECT_EQ(fresh.code(), 0);
  EXPECT_EQ(fresh.data(), bytes({0}));
  // Reloaded from the file, so a changed file shows at once.
  testing::writeFile(board().nvPath("FR_SETTINGS"), "\x02");
  EXPECT_EQ(run(64, header(kPlainClerk) + "\x01").data(), bytes({2}));
  // The read also has an effect: the rounding mode in force follows the value just loaded.
  EXPECT_EQ(currentRoundingMode(), 2);
}

TEST_F(ConfigWorkerTest, DeviceSettingWrite) {
  EXPECT_EQ(run(65, header(kPlainClerk) + bytes({1, 1})).code(), 16);
  EXPECT_EQ(run(65, header(kSettingsClerk) + bytes({1})).code(), 22);
  EXPECT_EQ(run(65, header(kSettingsClerk) + bytes({2, 1})).code(), 20);
  // The three refusals, for rights, a missing value and an unknown id, must not create the file.
  EXPECT_FALSE(std::filesystem::exists(board().nvPath("FR_SETTINGS")));

  CoreApiResult r = run(65, header(kSettingsClerk) + bytes({1, 1}));
  EXPECT_EQ(r.code(), 0);
  EXPECT_TRUE(r.data().empty());
  EXPECT_EQ(nv_.nvFile("FR_SETTINGS"), bytes({1}));
  EXPECT_EQ(currentRoundingMode(), 1);
}

TEST_F(ConfigWorkerTest, DeviceSettingWriteThatCannotBeSavedChangesNothing) {
  ASSERT_EQ(run(65, header(kSettingsClerk) + bytes({1, 1})).code(), 0);
  ReadOnlyNvBoard readOnly(board());
  // The fixture bound the store to the writable board, through which the setting could still be
  // saved, so the store is moved to the read-only board along with the worker.
  settingsStore().bind(&readOnly);
  EXPECT_EQ(runOn(readOnly, 65, header(kSettingsClerk) + bytes({1, 2})).code(), 21);
  // Saving has to succeed before the mode changes, so the refused value 2 reaches neither memory
  // nor the file.
  EXPECT_EQ(currentRoundingMode(), 1);
  EXPECT_EQ(nv_.nvFile("FR_SETTINGS"), bytes({1}));
}

// Commands 193 and 194: printer settings.

TEST_F(ConfigWorkerTest, PrinterSettingRead) {
  EXPECT_EQ(run(193, header(kPlainClerk)).code(), 22);
  EXPECT_EQ(run(193, header(kPlainClerk) + "\x03").code(), 20);
  // Without a file the width is 60. A stored file holds the width in its first byte and the flags
  // in the four bytes after it, which is why ids 1 and 2 return different slices of the same five
  // bytes.
  EXPECT_EQ(run(193, header(kPlainClerk) + "\x01").data(), bytes({60}));
  testing::writeFile(board().nvPath("PRINTER_SETTINGS"), bytes({0x50, 1, 0, 0, 0}));
  CoreApiResult width = run(193, header(kPlainClerk) + "\x01");
  EXPECT_EQ(width.code(), 0);
  EXPECT_EQ(width.data(), bytes({0x50}));
  EXPECT_EQ(run(193, header(kPlainClerk) + "\x02").data(), bytes({1, 0, 0, 0}));
}

TEST_F(ConfigWorkerTest, PrinterSettingWriteRefusals) {
  // Flags take four bytes. Three are answered with 20, like an unknown id, whereas an id with no
  // value after it gives 22.
  const std::vector<Refusal> cases = {
      {"without 0x0004", header(kPlainClerk) + bytes({1, 0x50}), 16},
      {"no value", header(kSettingsClerk) + bytes({1}), 22},
      {"flags of 3 bytes", header(kSettingsClerk) + bytes({2, 1, 0, 0}), 20},
      {"unknown id", header(kSettingsClerk) + bytes({3, 1}), 20},
  };
  expectRefusals(194, cases);
  EXPECT_FALSE(std::filesystem::exists(board().nvPath("PRINTER_SETTINGS")));
  EXPECT_EQ(defaultPaperWidth(), 60);
}

TEST_F(ConfigWorkerTest, PrinterWidthWriteSwitchesNewStylesToTheWideLayout) {
  // A TextStyle takes its layout from the default width at the time it is made, so one is built
  // before the change and another after it.
  ASSERT_FALSE(TextStyle().wideLayout());
  CoreApiResult r = run(194, header(kSettingsClerk) + bytes({1, 0x50}));
  EXPECT_EQ(r.code(), 0);
  EXPECT_TRUE(r.data().empty());
  // The width 0x50 is 80. There was no file before, and the write fills in the four flag bytes as
  // 0.
  EXPECT_EQ(nv_.nvFile("PRINTER_SETTINGS"), bytes({0x50, 0, 0, 0, 0}));
  EXPECT_EQ(defaultPaperWidth(), 0x50);
  EXPECT_TRUE(TextStyle().wideLayout());

  // The flags leave the width as it is.
  EXPECT_EQ(run(194, header(kSettingsClerk) + bytes({2, 1, 0, 0, 0})).code(), 0);
  EXPECT_EQ(nv_.nvFile("PRINTER_SETTINGS"), bytes({0x50, 1, 0, 0, 0}));
  EXPECT_EQ(defaultPaperWidth(), 0x50);
}

TEST_F(ConfigWorkerTest, PrinterSettingWriteThatCannotBeSavedChangesNothing) {
  ASSERT_EQ(run(194, header(kSettingsClerk) + bytes({1, 0x50})).code(), 0);
  ReadOnlyNvBoard readOnly(board());
  // The new width 0x3C is 60, which is also the default, so a fall back to the default would be
  // caught as well as a change. The settings store stays on the writable board here, so the 21
  // shows that printer settings are saved through the worker's own board.
  EXPECT_EQ(runOn(readOnly, 194, header(kSettingsClerk) + bytes({1, 0x3C})).code(), 21);
  EXPECT_EQ(defaultPaperWidth(), 0x50);
  EXPECT_EQ(nv_.nvFile("PRINTER_SETTINGS"), bytes({0x50, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace fr
