// The documents worker's open, element, cancel and state commands and its
// open checks, on a board whose clock stands still, with a printer played on
// a pseudo-terminal and the device status set by hand.
#include "workers/documents_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "config/settings.h"
#include "config/version.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "tables/cashier.h"
#include "tables/section.h"
#include "tests/support/expected_print.h"
#include "tests/support/line_settings.h"
#include "tests/support/process_state.h"
#include "tests/support/register_fixture.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

using testing::Item;
using testing::RegisterFixture;

// Must not lie before buildTime(), because an open with the clock earlier than that answers 23.
constexpr int64_t kNow = 1750000000;
constexpr uint16_t kShiftNumber = 7;

// A simulated board whose clock shows kNow until told otherwise.
class StillBoard : public SimBoard {
 public:
  // The path is joined without a separator, so dir has to end in one for nv to land inside it.
  explicit StillBoard(const std::string& dir) : SimBoard(dir) {
    std::filesystem::create_directory(dir + "nv");
  }
  int64_t now() override { return now_; }
  void setClock(int64_t t) override { now_ = t; }

 private:
  int64_t now_ = kNow;
};

std::string header(const Cashier& c) {
  return RegisterFixture::cashierHeader(c.number, c.password);
}

// Number and rights vary while the test cashier's name and password are kept, so header() of the
// result logs in once the entry is written to the table.
Cashier cashierWith(uint8_t number, uint16_t rights) {
  Cashier c = testing::testCashier();
  c.number = number;
  c.rights = rights;
  return c;
}

// Each command runs on a new worker, and the open document outlives it in static state. That is
// why reset() has to drop the document and why a test can look at it through a second worker.
class DocumentsWorkerTest : public ::testing::Test {
 protected:
  // The printer is a scripted one on a pseudo-terminal.
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    // Status, tables and the open document are shared by the whole process, so leftovers go before
    // anything is set. The printer is given its answer before the link opens, so that a first
    // question would not go unanswered.
    reset();
    identityStore().publish(id_.model);
    identityStore().publish(id_.reg);
    identityStore().setDeviceKey(id_.key);
    settingsStore().bind(&board_);
    ASSERT_TRUE(initCashierTable(board_));
    ASSERT_TRUE(initSectionTable(board_));
    ASSERT_TRUE(writeCashier(cashier_));
    openShiftStatus();
    printer_.answerAlways('\0');
    link_.ensureOpen();
  }
  void TearDown() override { reset(); }

  // A registered register with an open shift: shift 7, opened an hour ago,
  // 500.00 in the drawer.
  static void openShiftStatus() {
    // Starts from a cleared status, so calling it again in a loop undoes whatever flags and
    // numbers a case has set.
    FrStatus::reset();
    FrStatus::setFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive | FrStatus::kRegistered |
                       FrStatus::kShiftOpen);
    FrStatus::setFreeCapacity(1000);
    FrStatus::setShiftNumber(kShiftNumber);
    FrStatus::setOpenTime(kNow - 3600);
    FrStatus::setCash(50000);
  }

  static void reset() {
    test::resetProcessState();
    resetCashierTable();
    resetSectionTable();
    DocumentsWorker::resetOpenDocument();
  }

  DocumentsWorker worker() { return DocumentsWorker(board_, nullptr, link_); }

  testing::Answer run(uint8_t code, const std::string& payload = "") {
    CoreTransaction t;
    t.setCommand(code);
    t.setPayload(payload);
    const CoreApiResult r = worker().execute(t);
    return {r.code(), r.data()};
  }

  // Opens a sale receipt for the test cashier.
  void openSale() { ASSERT_EQ(run(21, header(cashier_) + '\0').code, 0); }

  // Answer 29 means that no document is open. Command 176 sends the printer nothing, so this can
  // be asked before printed() without disturbing its result.
  bool documentOpen() { return run(176).code != 29; }

  // What the printer received since the last call.
  std::string printed() {
    // The printer's record holds everything since the start, and seen_ marks where the last call
    // stopped. Tests also call this and ignore the result, to discard the output of earlier steps.
    const std::string all = printer_.received();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  // Declaration order matters: board_ is built on the path of dir_ and link_ on the line of
  // printer_, and C++ initialises members in the order declared and destroys them in reverse.
  testing::TempDir dir_;
  StillBoard board_{dir_.path()};
  testing::SealedIdentity id_;
  Cashier cashier_ = cashierWith(3, 0x0001);  // may open receipts, shifts and cash documents
  test::ScriptedPrinter printer_;
  // The wait function does nothing, so the pauses the link asks of it take no real time.
  PrinterLink link_{printer_.line(), [](std::chrono::milliseconds) {}};
  size_t seen_ = 0;
};

// Every open command concerns a type 1..7, for which the factory always
// makes a document, so its 3 is never answered to the host; the archive's 3
// is (see the register scenario).
TEST_F(DocumentsWorkerTest, CommandsMapToTheirDocumentTypes) {
  const std::map<int, uint8_t> types = {{8, 1},   {9, 1},   {17, 7},  {18, 7}, {19, 2},
                                        {20, 2},  {21, 3},  {22, 3},  {24, 4}, {25, 4},
                                        {162, 5}, {163, 5}, {164, 6}, {165, 6}};
  // The counter is an int, since a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Codes outside the map must give type 0, and two of them, 23 and 5, are then answered with 10.
  for (int code = 0; code < 256; ++code) {
    const auto it = types.find(code);
    EXPECT_EQ(DocumentsWorker::documentTypeOf(static_cast<uint8_t>(code)),
              it == types.end() ? 0 : it->second)
        << code;
  }
  EXPECT_EQ(run(23).code, 10);
  EXPECT_EQ(run(5).code, 10);
}

TEST_F(DocumentsWorkerTest, OpenRefusesABadCashierHeader) {
  struct Case {
    const char* name;
    std::string payload;
    int code;
  };
  // A number outside 1..20 gives 19 even with a correct password, while a valid number with the
  // password off by one gives 18.
  const Case cases[] = {
      {"four bytes", header(cashier_).substr(0, 4), 19},
      {"cashier 21", RegisterFixture::cashierHeader(21, cashier_.password) + '\0', 19},
      {"cashier 0", RegisterFixture::cashierHeader(0, cashier_.password) + '\0', 19},
      {"wrong password", RegisterFixture::cashierHeader(3, cashier_.password + 1) + '\0', 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(21, c.payload).code, c.code);
    EXPECT_FALSE(documentOpen());
  }
  EXPECT_EQ(printed(), "");  // refused before the printer is asked
}

TEST_F(DocumentsWorkerTest, OpenChecksRunInTheirOrder) {
  // Every condition fails at first; each step mends the one that answered.
  openSale();
  // The sale has to be opened before the rest is broken, or its own open would be refused. The
  // answers then come in the order type 30, model 13, clock 23, open document 28, rights 16 and
  // shift 27.
  identityStore().publish(ModelData());
  FrStatus::setLastDocTime(kNow + 1);
  FrStatus::clearFlags(FrStatus::kShiftOpen);
  const Cashier clerk = cashierWith(4, 0x0020);  // no right to open receipts

  // Types 0 and 8 lie just outside 1..7 and are refused ahead of the missing model.
  EXPECT_EQ(worker().checkOpen(0, clerk), 30);
  EXPECT_EQ(worker().checkOpen(8, clerk), 30);
  EXPECT_EQ(worker().checkOpen(3, clerk), 13);
  identityStore().publish(id_.model);
  EXPECT_EQ(worker().checkOpen(3, clerk), 23);
  FrStatus::setLastDocTime(kNow);  // a document made this very second
  // A last document with the same time as the clock is allowed, so the check moves on to the sale
  // that is still open.
  EXPECT_EQ(worker().checkOpen(3, clerk), 28);
  // Cancelling removes the open document and works although the shift is marked closed.
  EXPECT_EQ(run(6).code, 0);
  EXPECT_EQ(worker().checkOpen(3, clerk), 16);
  EXPECT_EQ(worker().checkOpen(3, cashier_), 27);
  FrStatus::raiseFlags(FrStatus::kShiftOpen);
  EXPECT_EQ(worker().checkOpen(3, cashier_), 0);
  // The build time bounds the clock too.
  board_.setClock(buildTime() - 1);
  // With no last document, the build time is what remains to refuse the clock.
  FrStatus::setLastDocTime(0);
  EXPECT_EQ(worker().checkOpen(3, cashier_), 23);
}

TEST_F(DocumentsWorkerTest, AnyListedRightLetsACashierOpen) {
  // Type, then the rights bits that allow it.
  struct Case {
    uint8_t type;
    uint16_t allowing;
  };
  // A mask lists alternatives: 0x0013 is 0x0010, 0x0002 and 0x0001, and one of them is enough for
  // types 2, 5, 6 and 7. Type 3 does not accept 0x0002, and types 1 and 4 need 0x0008.
  const Case cases[] = {{1, 0x0008}, {2, 0x0013}, {3, 0x0011}, {4, 0x0008},
                        {5, 0x0013}, {6, 0x0013}, {7, 0x0013}};
  for (const Case& c : cases) {
    // Walks the ten single bits from 0x0001 to 0x0200. The cashier need not be in the table,
    // because checkOpen takes it directly.
    for (uint16_t bit = 1; bit <= 0x0200; bit <<= 1) {
      const bool allowed = (c.allowing & bit) != 0;
      // The status conditions come after the rights; whatever they answer
      // here, it is not 16.
      EXPECT_EQ(worker().checkOpen(c.type, cashierWith(5, bit)) == 16, !allowed)
          << "type " << int(c.type) << " bit " << bit;
    }
  }
}

TEST_F(DocumentsWorkerTest, StatusConditionsOfEachDocumentType) {
  // The mask 0x03FF holds all ten of the bits tried above, so rights cannot be what refuses a
  // case. The entry is written to the table because these cases log in through a real command.
  const Cashier admin = cashierWith(6, 0x03FF);
  ASSERT_TRUE(writeCashier(admin));
  struct Case {
    const char* name;
    uint8_t code;
    void (*state)();
    int expected;
  };
  // Many cases sit on a limit: a withdrawal passes with room for 5 and fails with 4, a shift may
  // be 86400 seconds old but not 86401, and 3000 receipts are already too many. The state
  // functions are lambdas without captures, since the field is a plain function pointer.
  const Case cases[] = {
      {"deposit into an empty drawer", 162, [] { FrStatus::setCash(0); }, 0},
      {"withdrawal from an empty drawer", 164, [] { FrStatus::setCash(0); }, 40},
      {"withdrawal with room for 5", 164, [] { FrStatus::setFreeCapacity(5); }, 0},
      {"withdrawal with room for 4", 164, [] { FrStatus::setFreeCapacity(4); }, 6},
      {"deposit with room for 9", 162, [] { FrStatus::setFreeCapacity(9); }, 6},
      {"receipt 86400 s into the shift", 21, [] { FrStatus::setOpenTime(kNow - 86400); }, 0},
      {"receipt 86401 s into the shift", 21, [] { FrStatus::setOpenTime(kNow - 86401); }, 51},
      {"deposit 86401 s into the shift", 162, [] { FrStatus::setOpenTime(kNow - 86401); }, 51},
      {"3000 receipts in the shift", 21, [] { FrStatus::setReceiptNumber(3000); }, 50},
      {"receipt in a closed shift", 21, [] { FrStatus::clearFlags(FrStatus::kShiftOpen); }, 27},
      {"shift close of a closed shift", 19, [] { FrStatus::clearFlags(FrStatus::kShiftOpen); }, 27},
      {"shift open of an open shift", 17, [] {}, 26},
      {"registration in an open shift", 8, [] {}, 26},
      {"archive close in an open shift", 24, [] {}, 26},
      {"50 registrations", 8,
       [] {
         // A registration needs a closed shift. Left open, the shift alone would refuse it and the
         // count of 50 would not be what is tested.
         FrStatus::clearFlags(FrStatus::kShiftOpen);
         FrStatus::setRegistrationCount(50);
       },
       33},
      {"registration with room for 9", 8,
       [] {
         // Here too the shift is closed first, so that room for 9 is the condition that fails.
         FrStatus::clearFlags(FrStatus::kShiftOpen);
         FrStatus::setFreeCapacity(9);
       },
       6},
      {"no card", 21, [] { FrStatus::clearFlags(FrStatus::kCardPresent); }, 15},
      {"archive closed", 162, [] { FrStatus::raiseFlags(FrStatus::kArchiveClosed); }, 31},
      {"paper out", 162, [] { FrStatus::raiseFlags(FrStatus::kPaperOut); }, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the good status, and the end of the loop drops a document that an
    // accepted case opened, which would otherwise turn the next answer into 28.
    openShiftStatus();
    c.state();
    // Command 21 takes an operation byte after the header, here 0 for a sale; the other commands
    // get the header alone.
    const std::string openData = c.code == 21 ? std::string(1, '\0') : std::string();
    EXPECT_EQ(run(c.code, header(admin) + openData).code, c.expected);
    EXPECT_EQ(documentOpen(), c.expected == 0);
    DocumentsWorker::resetOpenDocument();
  }
}

TEST_F(DocumentsWorkerTest, OpenMakesTheDocumentAndPrintsItsOpening) {
  EXPECT_EQ(run(19, header(cashier_)).code, 0);
  EXPECT_EQ(FrStatus::openDocType(), 2);
  EXPECT_EQ(run(176), (testing::Answer{0, "\x02"}));
  // The printer is asked for its status before the document is made and again after the opening is
  // printed, so a request stands at both ends.
  EXPECT_EQ(printed(), test::kStatusRequest + test::kPrintPreamble +
                           testing::expectedOpening("Z-Отчет") +
                           testing::expectedForm(1, 0x01, {"\nСМЕНА\t7"}) + test::kStatusRequest);

  // One document at a time, whatever its type.
  EXPECT_EQ(run(19, header(cashier_)).code, 28);
  EXPECT_EQ(run(162, header(cashier_)).code, 28);
  // The two refused opens leave the first document in place.
  EXPECT_EQ(FrStatus::openDocType(), 2);
}

TEST_F(DocumentsWorkerTest, ARegistrationOpensWithoutPrinting) {
  // A registration needs right 0x0008, which the test cashier lacks.
  const Cashier registrar = cashierWith(9, 0x0008);
  ASSERT_TRUE(writeCashier(registrar));
  FrStatus::clearFlags(FrStatus::kShiftOpen);
  EXPECT_EQ(run(8, header(registrar)).code, 0);
  EXPECT_EQ(FrStatus::openDocType(), 1);
  EXPECT_EQ(printed(), test::kStatusRequest);  // only the printer check
}

TEST_F(DocumentsWorkerTest, AFailedOpenLeavesNoDocument) {
  // The printer reports paper out when asked before the document is made.
  printer_.answerAlways('\x0C');
  EXPECT_EQ(run(21, header(cashier_) + '\0').code, 54);
  EXPECT_FALSE(documentOpen());
  // Printed blocks begin with the preamble, so its absence shows that the open stopped at the
  // status check.
  EXPECT_EQ(printed().find(test::kPrintPreamble), std::string::npos);

  // The open data is refused: operation type 15. (The paper-out bit stays
  // in the status, refusing every open, until the printer is asked again.)
  printer_.answerAlways('\0');
  EXPECT_EQ(link_.status(), 0);
  EXPECT_EQ(run(21, header(cashier_) + '\x0F').code, 42);
  EXPECT_FALSE(documentOpen());
  EXPECT_EQ(FrStatus::openDocType(), 0);

  // Paper runs out while the opening block prints: the document is dropped.
  printer_.setScript([](int n) { return std::string(1, n == 1 ? '\0' : '\x0C'); });
  // The script's first answer is clear, so the check before the document passes; later answers
  // report paper out. The 54 therefore arrives when the document already exists and has to be
  // taken back.
  EXPECT_EQ(run(21, header(cashier_) + '\0').code, 54);
  EXPECT_FALSE(documentOpen());
  EXPECT_EQ(FrStatus::openDocType(), 0);
}

TEST_F(DocumentsWorkerTest, AnAcceptedElementIsPrinted) {
  EXPECT_EQ(run(7, Item{"ХЛЕБ", 4500}.element().serialize()).code, 29);
  openSale();
  // Discards the output of the opening, so that the next call returns the element's alone.
  printed();
  EXPECT_EQ(run(7, Item{"ХЛЕБ", 4500}.element().serialize()).code, 0);
  const std::string bytes = printed();
  EXPECT_TRUE(bytes.starts_with(test::kPrintPreamble));
  EXPECT_NE(bytes.find(cp866("ХЛЕБ")), std::string::npos);
  EXPECT_TRUE(bytes.ends_with(test::kStatusRequest));
  // Type 3, sale, receipt 1, one item, 45.00.
  std::string state("\x03\x00\x01\x00\x01\x00", 6);
  // The explicit length 6 above keeps the zero bytes, at which a plain literal would end. The
  // total follows the counts in kopecks, so 45.00 is 4500.
  putFixed64(&state, 4500);
  EXPECT_EQ(run(176), (testing::Answer{0, state}));
}

TEST_F(DocumentsWorkerTest, AnElementThatPrintsNothingStillHasThePrinterAsked) {
  EXPECT_EQ(run(19, header(cashier_)).code, 0);
  printed();
  EXPECT_EQ(run(7, TlvTag(11021, cp866("Петрова")).serialize()).code, 0);
  // The shift close takes tag 11021 without printing a line, yet the status request still goes
  // out.
  EXPECT_EQ(printed(), test::kStatusRequest);
  EXPECT_TRUE(documentOpen());
  printer_.answerAlways('\x0C');
  // Paper out drops the document even though this element had nothing to print.
  EXPECT_EQ(run(7, TlvTag(11021, cp866("Сидорова")).serialize()).code, 54);
  EXPECT_FALSE(documentOpen());
}

TEST_F(DocumentsWorkerTest, AFailedElementDropsTheDocument) {
  const std::string item = Item{"ХЛЕБ", 4500}.element().serialize();
  struct Case {
    const char* name;
    std::string data;
    int code;
    bool printerAsked;
  };
  // Malformed data gives 22, and so does a second element after a good one, since a command
  // carries exactly one. Well-formed data can still fail: 34 for a tag the receipt does not take,
  // 43 for section 21, which is past the end of the table.
  const Case cases[] = {
      {"no data", "", 22, false},
      {"a header cut short", item.substr(0, 3), 22, false},
      {"a value cut short", item.substr(0, item.size() - 1), 22, false},
      {"a byte too many", item + '\0', 22, false},
      {"two elements", item + item, 22, false},
      {"tag 0", TlvTag(0, "x").serialize(), 22, false},
      {"a tag the receipt does not take", TlvTag(9999, "x").serialize(), 34, false},
      {"an item in an unknown section",
       Item{"ХЛЕБ", 4500, Amount(1000, 1000), 1, 21}.element().serialize(), 43, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has dropped its document, so each one opens a sale of its own.
    openSale();
    printed();
    EXPECT_EQ(run(7, c.data).code, c.code);
    EXPECT_FALSE(documentOpen());
    EXPECT_EQ(FrStatus::openDocType(), 0);
    // The refusal comes before the printer is involved, so not even a status request is sent.
    EXPECT_EQ(printed(), "");
  }
  // Command 22 works on an open receipt too, and after the last drop it finds none.
  EXPECT_EQ(run(22, testing::payments(0, 0)).code, 29);
}

TEST_F(DocumentsWorkerTest, APrinterErrorOnAnElementDropsTheDocument) {
  openSale();
  // Set after the sale is open, because opening asks the printer as well and would fail there.
  printer_.answerAlways('\x0C');
  EXPECT_EQ(run(7, Item{"ХЛЕБ", 4500}.element().serialize()).code, 54);
  EXPECT_FALSE(documentOpen());
}

TEST_F(DocumentsWorkerTest, CancelDropsTheDocumentAndSaysSo) {
  // With nothing open, a cancel answers 29 and leaves the printer alone.
  EXPECT_EQ(run(6).code, 29);
  EXPECT_EQ(printed(), "");
  openSale();
  printed();
  EXPECT_EQ(run(6), (testing::Answer{0, ""}));
  EXPECT_EQ(FrStatus::openDocType(), 0);
  EXPECT_FALSE(documentOpen());
  // The notice starts straight with its preamble; the status is requested after it, not before.
  EXPECT_EQ(printed(), test::kPrintPreamble +
                           testing::expectedForm(0, 0x4C, {"\nДОКУМЕНТ ОТМЕНЕН\n"}, true) +
                           test::kStatusRequest);
  // Whatever the printer answers, the document is gone.
  openSale();
  printer_.answerAlways('\x0C');
  // An open or an element answers 54 with the paper out, but a cancel still answers 0, so a host
  // can be rid of a document while the printer is in trouble.
  EXPECT_EQ(run(6).code, 0);
  EXPECT_FALSE(documentOpen());
}

}  // namespace
}  // namespace fr
