// Printer faults in the middle of work: paper out and a silent printer while
// a receipt is being filled, when it is closed, after it is stored while its
// closing block prints, and during the control tape, which goes on from
// where it stopped. The answers are the printer's codes (54
// paper out, 53 not answering) where the printer is checked, and the archive
// keeps every stored document exactly once.
#include <gtest/gtest.h>

#include "core/status.h"
#include "fiscal/bytes.h"
#include "records/counters.h"
#include "storage/fiscal_storage.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/scripted_printer.h"

namespace fr::testing {
namespace {

const Item kMilk = {"МОЛОКО", 12000, Amount(1000, 1000), 1, 2};

constexpr char kReady = 0x00;
constexpr char kPaperOut = 0x0C;

class PrinterFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    printer_.answerAlways(kReady);
    reg_ = std::make_unique<RegisterFixture>(nullptr, printer_.line());
    reg_->sealModel();
    reg_->registerDevice();
    reg_->openShift();
  }

  Answer call(uint8_t code, const std::string& payload = "") { return reg_->call(code, payload); }

  // From the next status request on, the printer answers with fault (no
  // byte: silent) after `ready` more ready answers.
  void faultAfter(int ready, const std::string& fault) {
    const int from = printer_.requests() + ready;
    printer_.setScript([from, fault](int n) { return n <= from ? std::string(1, kReady) : fault; });
  }

  DocDescriptor last() {
    DocDescriptor d;
    EXPECT_TRUE(reg_->core().storage()->readLastDescriptor(&d));
    return d;
  }
  Counters shiftCounters() {
    Counters c;
    EXPECT_TRUE(reg_->core().storage()->readCounters(FiscalStorage::CounterSet::kShift, &c));
    return c;
  }

  // A receipt opened and filled with one item, the printer ready.
  void openReceipt() {
    ASSERT_EQ(call(21, RegisterFixture::admin() + '\x00').code, 0);
    ASSERT_EQ(call(7, kMilk.element().serialize()).code, 0);
  }

  test::ScriptedPrinter printer_;
  std::unique_ptr<RegisterFixture> reg_;
};

struct Fault {
  const char* name;
  std::string status;  // empty: silent
  int code;
};
const Fault kFaults[] = {{"paper out", std::string(1, kPaperOut), 54}, {"silent", "", 53}};

TEST_F(PrinterFaultTest, AFaultWhileFillingOrAtTheCloseDropsTheReceiptUnstored) {
  for (const Fault& f : kFaults) {
    for (const bool atClose : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (atClose ? ", at the close" : ", at an item"));
      const DocDescriptor before = last();
      const Counters counters = shiftCounters();
      openReceipt();
      faultAfter(0, f.status);
      const Answer a = atClose ? call(22, payments(0, 0)) : call(7, kMilk.element().serialize());
      EXPECT_EQ(a.code, f.code);
      EXPECT_EQ(call(176).code, 29);  // dropped
      // The fault is kept in the status (an open is refused with the same
      // code) until the printer is asked again.
      EXPECT_EQ(call(21, RegisterFixture::admin() + '\x00').code, f.code);
      printer_.answerAlways(kReady);
      EXPECT_EQ(call(192).code, 0);
      EXPECT_EQ(last(), before);
      EXPECT_EQ(shiftCounters(), counters);
      EXPECT_EQ(FrStatus::lastDocNumber(), before.number());
    }
  }
  // The register works on: the next receipt takes the next number.
  const uint32_t next = last().number() + 1;
  openReceipt();
  ASSERT_EQ(call(22, payments(0, 0)).code, 0);
  EXPECT_EQ(last().number(), next);
}

TEST_F(PrinterFaultTest, PaperOutAfterTheStoreKeepsTheReceiptStoredOnce) {
  const DocDescriptor before = last();
  const Counters counters = shiftCounters();
  openReceipt();
  // The close's own check passes; the closing block meets an empty printer.
  faultAfter(1, std::string(1, kPaperOut));
  const Answer a = call(22, payments(0, 0));
  ASSERT_EQ(a.code, 0);
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kPaperOut));
  EXPECT_EQ(last().number(), before.number() + 1);
  EXPECT_EQ(FrStatus::lastDocNumber(), before.number() + 1);
  EXPECT_EQ(shiftCounters().receiptsCount(), counters.receiptsCount() + 1);
  EXPECT_EQ(call(176).code, 29);
  // Closing again stores nothing more; with paper the next receipt is the
  // next document.
  EXPECT_EQ(call(22, payments(0, 0)).code, 29);
  printer_.answerAlways(kReady);
  EXPECT_EQ(call(192).code, 0);
  openReceipt();
  ASSERT_EQ(call(22, payments(0, 0)).code, 0);
  EXPECT_EQ(last().number(), before.number() + 2);
  EXPECT_EQ(shiftCounters().receiptsCount(), counters.receiptsCount() + 2);
}

TEST_F(PrinterFaultTest, ATapeStoppedByThePrinterGoesOnFromItsDataAndStoresNothing) {
  for (int i = 0; i < 3; ++i) {  // documents 3, 4, 5
    openReceipt();
    ASSERT_EQ(call(22, payments(0, 0)).code, 0);
  }
  const DocDescriptor before = last();
  const Counters counters = shiftCounters();
  const std::string tape = RegisterFixture::admin();
  // How many status requests a whole tape makes.
  const int start = printer_.requests();
  ASSERT_EQ(call(58, tape).code, 0);
  const int requests = printer_.requests() - start;
  ASSERT_GT(requests, 4);
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    // The printer fails in the middle of the documents.
    faultAfter(requests / 2, f.status);
    const Answer stopped = call(58, tape);
    ASSERT_EQ(stopped.code, f.code);
    ASSERT_EQ(stopped.data.size(), 4u);
    const uint32_t printed = loadU32(stopped.data, 0);
    EXPECT_LT(printed, before.number());
    printer_.answerAlways(kReady);
    EXPECT_EQ(call(192).code, 0);
    EXPECT_EQ(call(58, tape + le32(printed + 1)).code, 0);
    EXPECT_EQ(last(), before);
    EXPECT_EQ(shiftCounters(), counters);
  }
}

}  // namespace
}  // namespace fr::testing
