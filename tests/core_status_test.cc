/*
 * Checks the register status that the whole process shares, and the functions that decide from it
 * whether an operation is allowed. Setters pack little-endian fields into two blocks, 21 bytes of
 * status and 24 bytes of cycle data; generalCheck() and checkOperation() read the same state and
 * return 0 or the code of the first condition that holds. The check tests prepare an allowed
 * register with fineStatus() and then break it through Line steps, which expectTable() combines to
 * prove both the codes and their order. As the state is global, each test begins and ends with
 * reset().
 */
#include "core/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fr::FrStatus {
namespace {

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// Only the mark at offset 3 is not zero after a reset; the explicit length 4 keeps the zero bytes
// in front of it. With 17 more zeros the block is 21 bytes long.
const std::string kResetStatus = std::string("\x00\x00\x00\x32", 4) + std::string(17, '\0');

TEST_F(StatusTest, ResetGivesZerosAndTheMark) {
  EXPECT_EQ(statusBytes(), kResetStatus);
  EXPECT_EQ(cycleBytes(), std::string(24, '\0'));

  // Both blocks are dirtied first, flags and mark in one and cash in the other, so the reset has
  // to restore 0x32 and not just clear.
  setFlags(0xFFFF);
  setMark(7);
  setCash(5);
  reset();
  EXPECT_EQ(statusBytes(), kResetStatus);
  EXPECT_EQ(cycleBytes(), std::string(24, '\0'));
}

// Each field lands little-endian at its offset and reads back.
struct FieldCase {
  const char* name;
  std::function<void()> write;
  std::function<uint64_t()> read;
  uint64_t value;
  // Selects the block that offset counts from: cycleBytes() when true, statusBytes() when false.
  bool inCycle;
  size_t offset;
  std::string bytes;
};

TEST_F(StatusTest, FieldsHaveTheirLayout) {
  // Bytes within a wide value differ, so a wrong byte order shows: 0x01020304 at offset 6 must
  // read 04 03 02 01. None is zero, as the expected strings are plain literals and would end
  // there.
  const std::vector<FieldCase> cases = {
      {"flags", [] { setFlags(0x4011); }, [] { return flags(); }, 0x4011, false, 0, "\x11\x40"},
      {"registrationCount", [] { setRegistrationCount(0xAB); }, [] { return registrationCount(); },
       0xAB, false, 2, "\xAB"},
      {"mark", [] { setMark(0x07); }, [] { return mark(); }, 0x07, false, 3, "\x07"},
      {"shiftNumber", [] { setShiftNumber(0x0102); }, [] { return shiftNumber(); }, 0x0102, false,
       4, "\x02\x01"},
      {"lastDocNumber", [] { setLastDocNumber(0x01020304); }, [] { return lastDocNumber(); },
       0x01020304, false, 6, "\x04\x03\x02\x01"},
      {"lastDocTime", [] { setLastDocTime(0xA1B2C3D4); }, [] { return lastDocTime(); }, 0xA1B2C3D4,
       false, 10, "\xD4\xC3\xB2\xA1"},
      {"receiptNumber", [] { setReceiptNumber(0x0BB8); }, [] { return receiptNumber(); }, 0x0BB8,
       false, 14, "\xB8\x0B"},
      {"openDocType", [] { setOpenDocType(3); }, [] { return openDocType(); }, 3, false, 16,
       "\x03"},
      {"freeCapacity", [] { setFreeCapacity(0xF1F2F3F4); }, [] { return freeCapacity(); },
       0xF1F2F3F4, false, 17, "\xF4\xF3\xF2\xF1"},
      {"openDocNumber", [] { setOpenDocNumber(0x11121314); }, [] { return openDocNumber(); },
       0x11121314, true, 0, "\x14\x13\x12\x11"},
      {"openTime", [] { setOpenTime(0x21222324); }, [] { return openTime(); }, 0x21222324, true, 4,
       "\x24\x23\x22\x21"},
      {"lastShiftDocNumber", [] { setLastShiftDocNumber(0x31323334); },
       [] { return lastShiftDocNumber(); }, 0x31323334, true, 8, "\x34\x33\x32\x31"},
      {"closeTime", [] { setCloseTime(0x41424344); }, [] { return closeTime(); }, 0x41424344, true,
       12, "\x44\x43\x42\x41"},
      {"cash", [] { setCash(0x8172635445362718); }, [] { return cash(); }, 0x8172635445362718, true,
       16, "\x18\x27\x36\x45\x54\x63\x72\x81"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.write();
    // The expectation is the reset image with just this field replaced, and both blocks are
    // compared, so a setter that spills into a neighbour or the other block fails. For
    // shiftNumber, bytes 4 and 5 become 02 01.
    std::string status = kResetStatus;
    std::string cycle(24, '\0');
    (c.inCycle ? cycle : status).replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(statusBytes(), status);
    EXPECT_EQ(cycleBytes(), cycle);
    EXPECT_EQ(c.read(), c.value);
  }
}

TEST_F(StatusTest, FlagMasks) {
  raiseFlags(kCardPresent | kShiftOpen);
  raiseFlags(kPaperOut);
  EXPECT_EQ(flags(), 0x4009);
  EXPECT_TRUE(testFlags(kShiftOpen | kArchiveClosed));  // any bit of the mask
  EXPECT_FALSE(testFlags(kArchiveClosed | kForeignArchive));
  clearFlags(kShiftOpen | kPaperOut | kPaperLow);
  EXPECT_EQ(flags(), kCardPresent);
}

// One line of a check table: what makes its condition hold, and its code.
struct Line {
  const char* name;
  std::function<void()> make;
  int code;
};

// A fixed time in seconds, passed to checkOperation(), keeps shift ages exact whatever the clock
// says.
constexpr int64_t kNow = 1668000000;

const Line kForeign{"foreign archive", [] { raiseFlags(kForeignArchive); }, 32};
// Here and in two more lines the condition is a missing flag, so the step clears what fineStatus()
// has set.
const Line kNoCard{"card absent", [] { clearFlags(kCardPresent); }, 15};
const Line kUnusable{"archive unusable", [] { clearFlags(kUsableArchive); }, 5};
const Line kClosed{"archive closed", [] { raiseFlags(kArchiveClosed); }, 31};
const Line kDataError{"device data error", [] { raiseFlags(kDeviceDataError); }, 25};
const Line kSilent{"printer silent", [] { raiseFlags(kPrinterSilent); }, 53};
const Line kPaperGone{"paper out", [] { raiseFlags(kPaperOut); }, 54};
const Line kOpen{"shift open", [] { raiseFlags(kShiftOpen); }, 26};
const Line kNotOpen{"shift not open", [] { clearFlags(kShiftOpen); }, 27};
const Line kRegistrationsFull{"50 registrations", [] { setRegistrationCount(50); }, 33};
const Line kNearlyFull{"capacity 9", [] { setFreeCapacity(9); }, 6};
// A withdrawal needs a capacity of 5 where receipts and shift openings need 10, hence a value of
// its own: 9 would not be refused.
const Line kFullForWithdrawal{"capacity 4", [] { setFreeCapacity(4); }, 6};
const Line kShiftTooLong{"shift 86401 s old", [] { setOpenTime(kNow - 86401); }, 51};
const Line kReceiptsFull{"3000 receipts", [] { setReceiptNumber(3000); }, 50};
const Line kDrawerEmpty{"drawer empty", [] { setCash(0); }, 40};

// A register on which every operation of its kind is allowed.
void fineStatus(bool shiftOpen) {
  // The reset comes first because fields not set below, such as the receipt number, would keep the
  // value of the previous case.
  reset();
  setFlags(kCardPresent | kUsableArchive | kRegistered | (shiftOpen ? kShiftOpen : 0));
  setFreeCapacity(1000);
  setCash(100);
  setOpenTime(kNow - 3600);
}

// For each line: that line and all after it hold, so the line's code is the
// answer exactly when the lines before it are checked first.
void expectTable(const std::vector<Line>& lines, bool shiftOpen,
                 const std::function<int()>& check) {
  fineStatus(shiftOpen);
  EXPECT_EQ(check(), 0) << "with nothing wrong";
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].name);
    // Start over in each round, or conditions of the round before would still hold and answer
    // first.
    fineStatus(shiftOpen);
    // In the archive table, round 1 has the card absent together with the later conditions and
    // must answer 15. A later step must not undo an earlier one, so a table cannot hold both kOpen
    // and kNotOpen, or two lines that set the same field.
    for (size_t j = i; j < lines.size(); ++j) lines[j].make();
    EXPECT_EQ(check(), lines[i].code);
  }
}

TEST_F(StatusTest, GeneralCheckTables) {
  const std::vector<Line> archive = {kForeign, kNoCard, kUnusable, kClosed, kDataError};
  std::vector<Line> withPrinter = archive;
  withPrinter.push_back(kSilent);
  withPrinter.push_back(kPaperGone);
  expectTable(withPrinter, false, [] { return generalCheck(true); });
  expectTable(archive, false, [] { return generalCheck(false); });

  // Without the printer its state does not matter.
  fineStatus(false);
  raiseFlags(kPrinterSilent | kPaperOut | kPaperLow);
  EXPECT_EQ(generalCheck(false), 0);
  // Paper low alone refuses nothing.
  fineStatus(false);
  raiseFlags(kPaperLow);
  EXPECT_EQ(generalCheck(true), 0);
}

TEST_F(StatusTest, OperationCheckTables) {
  struct OperationCase {
    const char* name;
    Operation op;
    bool shiftOpen;  // when everything is fine
    std::vector<Line> own;
  };
  const std::vector<OperationCase> cases = {
      {"registration", Operation::kRegistration, false, {kOpen, kRegistrationsFull, kNearlyFull}},
      {"shift open", Operation::kShiftOpen, false, {kOpen, kNearlyFull}},
      {"shift close", Operation::kShiftClose, true, {kNotOpen}},
      {"archive close", Operation::kArchiveClose, false, {kOpen}},
      {"cash deposit", Operation::kCashDeposit, true, {kNotOpen, kNearlyFull, kShiftTooLong}},
      {"cash withdrawal",
       Operation::kCashWithdrawal,
       true,
       {kNotOpen, kFullForWithdrawal, kDrawerEmpty}},
      {"receipt", Operation::kReceipt, true, {kNotOpen, kNearlyFull, kShiftTooLong, kReceiptsFull}},
  };
  const std::vector<Line> general = {kForeign,   kNoCard, kUnusable, kClosed,
                                     kDataError, kSilent, kPaperGone};
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An operation's own conditions are checked before the general ones: a receipt without an open
    // shift and without a card answers 27, not 15.
    std::vector<Line> lines = c.own;
    lines.insert(lines.end(), general.begin(), general.end());
    Operation op = c.op;
    expectTable(lines, c.shiftOpen, [op] { return checkOperation(op, kNow); });
  }
}

TEST_F(StatusTest, OperationCheckLimits) {
  struct LimitCase {
    const char* name;
    Operation op;
    std::function<void()> make;
    int code;
  };
  // Several limits are tried at the last allowed and the first refused value. With the opening at
  // 0xFFFFFFFF the age is 1668000000 - 4294967295, a negative number; in 32 bits it would wrap to
  // 1668000001 and look older than 86400, so the age needs wider signed arithmetic.
  const std::vector<LimitCase> cases = {
      {"receipt, shift 86400 s old", Operation::kReceipt, [] { setOpenTime(kNow - 86400); }, 0},
      {"receipt, shift 86401 s old", Operation::kReceipt, [] { setOpenTime(kNow - 86401); }, 51},
      {"deposit, shift 86400 s old", Operation::kCashDeposit, [] { setOpenTime(kNow - 86400); }, 0},
      {"deposit, shift 86401 s old", Operation::kCashDeposit, [] { setOpenTime(kNow - 86401); },
       51},
      // A clock set back before the opening never makes the shift too old.
      {"receipt, clock 1 s before opening", Operation::kReceipt, [] { setOpenTime(kNow + 1); }, 0},
      {"receipt, opening at the end of time", Operation::kReceipt, [] { setOpenTime(0xFFFFFFFF); },
       0},
      {"deposit, opening at the end of time", Operation::kCashDeposit,
       [] { setOpenTime(0xFFFFFFFF); }, 0},
      {"withdrawal, capacity 5", Operation::kCashWithdrawal, [] { setFreeCapacity(5); }, 0},
      {"withdrawal, capacity 4", Operation::kCashWithdrawal, [] { setFreeCapacity(4); }, 6},
      {"withdrawal, capacity 9 is enough", Operation::kCashWithdrawal, [] { setFreeCapacity(9); },
       0},
      {"withdrawal, shift of any age", Operation::kCashWithdrawal, [] { setOpenTime(0); }, 0},
      {"receipt, capacity 10", Operation::kReceipt, [] { setFreeCapacity(10); }, 0},
      {"receipt, 2999 receipts", Operation::kReceipt, [] { setReceiptNumber(2999); }, 0},
      {"withdrawal, 1 kopeck", Operation::kCashWithdrawal, [] { setCash(1); }, 0},
      {"registration, 49 registrations", Operation::kRegistration,
       [] {
         // The loop starts from an open shift, which registration refuses with 26 before it looks
         // at the count, so the flag is cleared first.
         clearFlags(kShiftOpen);
         setRegistrationCount(49);
       },
       0},
      {"shift open, capacity 10", Operation::kShiftOpen,
       [] {
         clearFlags(kShiftOpen);
         setFreeCapacity(10);
       },
       0},
      {"receipt, paper out", Operation::kReceipt, [] { raiseFlags(kPaperOut); }, 54},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    fineStatus(true);
    c.make();
    EXPECT_EQ(checkOperation(c.op, kNow), c.code);
  }
}

}  // namespace
}  // namespace fr::FrStatus
