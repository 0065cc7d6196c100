/*
 * Tests the cashier table, a file of 20 fixed-size records behind a login cache, and the layout
 * and validity of a single record. Several tests change the file behind the table's back with
 * overwriteRecord(), so that a result shows whether it came from the file or from the cache. The
 * table is process-wide, so both fixtures reset it after each test.
 */
#include "tables/cashier.h"

#include <gtest/gtest.h>

#include "tests/support/nv_board.h"

namespace fr {
namespace {

constexpr char kAdminName[] = "\x96\x92\x8E";  // "ЦТО" in CP866

Cashier makeCashier(uint8_t number, uint16_t rights, uint32_t password, std::string name) {
  Cashier c;
  c.number = number;
  c.rights = rights;
  c.password = password;
  c.name = std::move(name);
  return c;
}

// Replaces record n of the file without going through the table.
void overwriteRecord(testing::NvBoard& nv, int n, const Cashier& entry) {
  std::string content = nv.nvFile("CASHIERS");
  // Records are numbered from 1 and are 263 bytes long, so record 7 starts at 6 * 263 = 1578.
  content.replace((n - 1) * Cashier::kRecordSize, Cashier::kRecordSize, entry.toRecord());
  testing::writeFile(nv.board.nvPath("CASHIERS"), content);
}

class CashierTableTest : public ::testing::Test {
 protected:
  CashierTableTest() { EXPECT_TRUE(initCashierTable(nv_.board)); }
  ~CashierTableTest() override { resetCashierTable(); }

  // Logs in with the initial password, so it works only until a test gives entry 20 another one.
  Cashier admin() {
    Cashier a;
    EXPECT_TRUE(authorizeCashier(20, FISCAL_ADMIN_PASSWORD, &a));
    return a;
  }

  testing::NvBoard nv_;
};

TEST_F(CashierTableTest, FreshTableHoldsOnlyTheAdministrator) {
  std::string content = nv_.nvFile("CASHIERS");
  // 20 records of 263 bytes.
  ASSERT_EQ(content.size(), 5260u);
  for (int n = 1; n <= 19; ++n) {
    // An unused entry is its number followed by zeros.
    std::string expected(Cashier::kRecordSize, '\0');
    expected[0] = static_cast<char>(n);
    EXPECT_EQ(content.substr((n - 1) * Cashier::kRecordSize, Cashier::kRecordSize), expected)
        << "record " << n;
    Cashier c;
    ASSERT_TRUE(readCashier(n, &c));
    EXPECT_FALSE(c.isValid());
  }
  Cashier a;
  ASSERT_TRUE(readCashier(20, &a));
  EXPECT_TRUE(a.isValid());
  EXPECT_TRUE(a.isAdmin());
  EXPECT_EQ(a.rights, 0x03FF);
  EXPECT_EQ(a.name, kAdminName);
  EXPECT_TRUE(a.password == FISCAL_ADMIN_PASSWORD);
  // The last record starts at 19 * 263 = 4997.
  EXPECT_EQ(content.substr(4997), a.toRecord());
}

TEST_F(CashierTableTest, LoginNeedsTheRightPasswordAndAValidEntry) {
  Cashier c;
  // Password 0 equals the one stored in the empty entry 1, so it is the entry's invalidity that
  // refuses the login.
  EXPECT_FALSE(authorizeCashier(1, 0, &c));
  EXPECT_EQ(c.number, 1);
  EXPECT_FALSE(authorizeCashier(0, 0, &c));
  EXPECT_FALSE(authorizeCashier(21, 0, &c));
  // A refused login still hands back the entry it read.
  EXPECT_FALSE(authorizeCashier(20, FISCAL_ADMIN_PASSWORD + 1, &c));
  EXPECT_EQ(c.rights, 0x03FF);
  EXPECT_TRUE(authorizeCashier(20, FISCAL_ADMIN_PASSWORD, &c));
}

// Leaves initialisation to the tests, which first prepare the file or directory it will meet.
class CashierTableInit : public ::testing::Test {
 protected:
  ~CashierTableInit() override { resetCashierTable(); }
};

TEST_F(CashierTableInit, ExistingFileIsNeverRewritten) {
  testing::NvBoard nv;
  // The right size but no meaningful entries: initialisation must leave the content alone even so.
  const std::string content(20 * Cashier::kRecordSize, 'x');
  testing::writeFile(nv.board.nvPath("CASHIERS"), content);
  EXPECT_TRUE(initCashierTable(nv.board));
  EXPECT_EQ(nv.nvFile("CASHIERS"), content);
}

// A creation cut short by a power loss would lock the administrator out for
// good: a file too short for every record is made again.
TEST_F(CashierTableInit, AFileTooShortForEveryRecordIsMadeAgain) {
  testing::NvBoard nv;
  testing::writeFile(nv.board.nvPath("CASHIERS"), "\x01\0\0");
  EXPECT_TRUE(initCashierTable(nv.board));
  EXPECT_EQ(nv.nvFile("CASHIERS").size(), 20 * Cashier::kRecordSize);
  Cashier admin;
  ASSERT_TRUE(readCashier(20, &admin));
  EXPECT_EQ(admin.password, FISCAL_ADMIN_PASSWORD);
}

TEST_F(CashierTableInit, MissingDirectoryFailsAndLeavesNoFile) {
  // A bare directory, without the subdirectory that non-volatile files go to, so the file cannot
  // be created.
  testing::TempDir dir;
  SimBoard board(dir.path());
  EXPECT_FALSE(initCashierTable(board));
  EXPECT_FALSE(board.exists(board.nvPath("CASHIERS")));
  Cashier c;
  EXPECT_FALSE(readCashier(20, &c));
}

TEST(CashierRecord, Layout) {
  Cashier c = makeCashier(5, 0x0181, 0x01020304, "AB");
  std::string expected(Cashier::kRecordSize, '\0');
  // Number at offset 0, rights at 1 and password at 3, both low byte first, then the name at 7.
  // The literal is split because "\x01AB" would be read as a single hex escape.
  expected.replace(0, 9,
                   "\x05\x81\x01\x04\x03\x02\x01"
                   "AB");
  EXPECT_EQ(c.toRecord(), expected);
  std::string forHost = expected;
  // The host's copy differs only in the four password bytes, which are zeroed.
  forHost.replace(3, 4, std::string(4, '\0'));
  EXPECT_EQ(c.toRecordForHost(), forHost);
  Cashier back;
  EXPECT_TRUE(back.fromRecord(expected));
  EXPECT_EQ(back, c);
}

TEST(CashierRecord, Validity) {
  // Each refused entry below differs from this one in a single field.
  EXPECT_TRUE(makeCashier(1, 1, 1, "A").isValid());
  EXPECT_FALSE(makeCashier(0, 1, 1, "A").isValid());
  EXPECT_FALSE(makeCashier(21, 1, 1, "A").isValid());
  EXPECT_FALSE(makeCashier(1, 0, 1, "A").isValid());
  EXPECT_FALSE(makeCashier(1, 1, 0, "A").isValid());
  EXPECT_FALSE(makeCashier(1, 1, 1, "").isValid());
  EXPECT_TRUE(makeCashier(1, 0x0180, 1, "A").hasRights(0x0100));
  // All the bits asked for must be present: 0x0080 lacks the 0x0100 of 0x0180.
  EXPECT_FALSE(makeCashier(1, 0x0080, 1, "A").hasRights(0x0180));
}

TEST_F(CashierTableTest, LongNameIsStoredAsItsFirst255Bytes) {
  std::string name(300, 'n');
  // X lands on index 254, the last byte kept, and Y on 255, the first one dropped.
  name.replace(254, 2, "XY");
  ASSERT_TRUE(writeCashier(makeCashier(3, 1, 9, name)));
  Cashier c;
  ASSERT_TRUE(readCashier(3, &c));
  EXPECT_EQ(c.name, name.substr(0, 255));
  // The login after a write is served from the cache, which must hold the shortened name too.
  ASSERT_TRUE(authorizeCashier(3, 9, &c));
  EXPECT_EQ(c.name, name.substr(0, 255));
}

TEST_F(CashierTableTest, AdministratorEntryKeepsNameAndPasswordAndGetsFullRights) {
  // The empty name and password 0 mean "keep", and the rights sent, 0x0001, are replaced by the
  // full 0x03FF.
  ASSERT_EQ(writeCashierEntry(admin(), makeCashier(20, 0x0001, 0, "")),
            CashierWriteResult::kWritten);
  Cashier a;
  ASSERT_TRUE(readCashier(20, &a));
  EXPECT_EQ(a.name, kAdminName);
  EXPECT_EQ(a.rights, 0x03FF);
  EXPECT_TRUE(authorizeCashier(20, FISCAL_ADMIN_PASSWORD, &a));

  // A name and password that are given do replace the old ones; the rights stay full even when 0
  // is sent.
  ASSERT_EQ(writeCashierEntry(admin(), makeCashier(20, 0, 4242, "BOSS")),
            CashierWriteResult::kWritten);
  ASSERT_TRUE(readCashier(20, &a));
  EXPECT_EQ(a, makeCashier(20, 0x03FF, 4242, "BOSS"));
}

TEST_F(CashierTableTest, OnlyTheAdministratorWritesEntry20) {
  const std::string before = nv_.nvFile("CASHIERS");
  // Cashier 5 holds the full rights mask and is still refused, so rights alone do not make an
  // administrator.
  EXPECT_EQ(writeCashierEntry(makeCashier(5, 0x03FF, 55, "CHIEF"), makeCashier(20, 1, 1, "X")),
            CashierWriteResult::kNotAdmin);
  EXPECT_EQ(nv_.nvFile("CASHIERS"), before);
}

TEST_F(CashierTableTest, EntriesOtherThan20AreWrittenAsReceived) {
  ASSERT_EQ(writeCashierEntry(admin(), makeCashier(5, 0x0011, 55, "ANNA")),
            CashierWriteResult::kWritten);
  Cashier c;
  ASSERT_TRUE(readCashier(5, &c));
  EXPECT_EQ(c, makeCashier(5, 0x0011, 55, "ANNA"));
  // Past the last entry: the administrator is allowed to write, but there is no record 21.
  EXPECT_EQ(writeCashierEntry(admin(), makeCashier(21, 1, 1, "X")), CashierWriteResult::kFailed);
}

TEST_F(CashierTableTest, PasswordZeroKeepsTheStoredPassword) {
  ASSERT_TRUE(writeCashier(makeCashier(5, 0x0011, 55, "ANNA")));
  // What a table read handed to the host, renamed and written back.
  Cashier received;
  ASSERT_TRUE(readCashier(5, &received));
  // The round trip through the host's form sets the password to 0, as it would arrive from the
  // host.
  ASSERT_TRUE(received.fromRecord(received.toRecordForHost()));
  received.name = "ANNA K";
  ASSERT_EQ(writeCashierEntry(admin(), received), CashierWriteResult::kWritten);
  Cashier c;
  ASSERT_TRUE(readCashier(5, &c));
  EXPECT_EQ(c, makeCashier(5, 0x0011, 55, "ANNA K"));
  EXPECT_TRUE(authorizeCashier(5, 55, &c));
}

TEST_F(CashierTableTest, LoginAfterAWriteIsServedFromTheCache) {
  ASSERT_TRUE(writeCashier(makeCashier(5, 0x0011, 55, "ANNA")));
  // From here the file says 66 and the cache 55, so the logins below show which one is asked.
  overwriteRecord(nv_, 5, makeCashier(5, 0x0011, 66, "ANNA"));
  Cashier c;
  EXPECT_TRUE(authorizeCashier(5, 55, &c));
  EXPECT_FALSE(authorizeCashier(5, 66, &c));
  // A table read always goes to the file.
  ASSERT_TRUE(readCashier(5, &c));
  EXPECT_EQ(c.password, 66u);
}

TEST_F(CashierTableTest, FirstLoginFillsTheCache) {
  // Written past the table, so entry 7 is not cached and the first login has to read the file.
  overwriteRecord(nv_, 7, makeCashier(7, 0x0001, 70, "IVAN"));
  Cashier c;
  ASSERT_TRUE(authorizeCashier(7, 70, &c));
  overwriteRecord(nv_, 7, makeCashier(7, 0x0001, 71, "IVAN"));
  EXPECT_TRUE(authorizeCashier(7, 70, &c));
}

TEST_F(CashierTableTest, ReadTakesTheNumberFromThePosition) {
  // The record claims number 9 but lies in place 7, and the place wins.
  overwriteRecord(nv_, 7, makeCashier(9, 0x0001, 70, "IVAN"));
  Cashier c;
  ASSERT_TRUE(readCashier(7, &c));
  EXPECT_EQ(c.number, 7);
  EXPECT_FALSE(readCashier(0, &c));
  EXPECT_FALSE(readCashier(21, &c));
}

TEST_F(CashierTableTest, FailedWriteLeavesTheCacheAlone) {
  ASSERT_TRUE(writeCashier(makeCashier(5, 0x0011, 55, "ANNA")));
  // With the file gone the next write fails; password 55 must go on working from the cache, while
  // a table read fails.
  ASSERT_TRUE(nv_.board.remove(nv_.board.nvPath("CASHIERS")));
  EXPECT_FALSE(writeCashier(makeCashier(5, 0x0011, 77, "ANNA")));
  Cashier c;
  EXPECT_TRUE(authorizeCashier(5, 55, &c));
  EXPECT_FALSE(readCashier(5, &c));
}

TEST_F(CashierTableTest, ShortFileGivesNoEntry) {
  // Record 19 ends at byte 4997 and is whole; record 20 would need 5260 bytes and has 3.
  testing::writeFile(nv_.board.nvPath("CASHIERS"), nv_.nvFile("CASHIERS").substr(0, 5000));
  Cashier c;
  EXPECT_TRUE(readCashier(19, &c));
  EXPECT_FALSE(readCashier(20, &c));
  // Initialisation alone does not cache the administrator, so this login depends on the file.
  EXPECT_FALSE(authorizeCashier(20, FISCAL_ADMIN_PASSWORD, &c));
}

}  // namespace
}  // namespace fr
