// The shift open and the shift close.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "documents/close_cycle_doc.h"
#include "documents/cycle_open_document.h"
#include "documents/document_factory.h"
#include "fiscal/bytes.h"
#include "records/counters_tlv.h"
#include "reports/report_texts.h"
#include "tests/support/expected_print.h"
#include "tests/support/sample_counters.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/stored_document.h"

namespace fr {
namespace {

using testing::SealedIdentity;
using testing::testCashier;

constexpr uint32_t kNow = 1700003600;

// Returns the first element with the tag, or a default TlvTag when the body has none, so callers
// compare a value instead of checking for presence.
TlvTag elementOf(const std::string& body, uint16_t tag) {
  for (const TlvTag& e : testing::bodyElements(body)) {
    if (e.tag() == tag) return e;
  }
  return TlvTag();
}

// Starts each test at shift 4 with 150000 in the drawer, printed as 1500.00. An opening document
// therefore expects shift 5 and a closing one shift 4. FrStatus is state shared by the whole
// process, so it is reset before the values are set and a test may change it freely.
class ShiftDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrStatus::reset();
    FrStatus::setShiftNumber(4);
    FrStatus::setCash(150000);
  }

  // The type number and Doc must agree, because the cast gives null when the factory builds
  // another class.
  template <class Doc>
  std::shared_ptr<Doc> make(uint8_t type) const {
    auto doc = std::dynamic_pointer_cast<Doc>(
        makeDocument(type, id.sharedModel(), id.sharedReg(), testCashier()));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  std::shared_ptr<BaseWorkDocument> restore(const testing::SealedDocument& sealed) const {
    return testing::restoreDocument(*sealed.descriptor, sealed.body, id.sharedModel(),
                                    id.sharedReg());
  }

  SealedIdentity id;
};

// The opening takes its shift as the current one plus one, 4 + 1 = 5, and copies the drawer cash.
// Both must reach the printed form and the stored body, and must survive a restore.
TEST_F(ShiftDocumentTest, ShiftOpenTakesTheNextShiftAndTheDrawerCash) {
  auto doc = make<CycleOpenDocument>(7);
  ASSERT_EQ(doc->applyOpenData(""), 0);
  EXPECT_EQ(doc->shiftNumber(), 5);
  EXPECT_EQ(doc->cashInDrawer().raw(), 150000);
  EXPECT_EQ(doc->printOpening(),
            testing::expectedOpening("Открытие смены") +
                testing::expectedForm(1, 0x01, {"\nСМЕНА\t5", "НАЛ. В КАССЕ\t1500.00"}));

  uint16_t missing = 0;
  ASSERT_EQ(doc->prepareClose(kNow, id.key, "ignored", &missing), 0);
  // Sealing follows a successful prepareClose, and a result of 0 means failure here, unlike the
  // calls above where 0 is success.
  testing::SealedDocument sealed = testing::sealDocument(*doc, 21, 1, id.key);
  ASSERT_NE(sealed.result, 0);
  // The order matters as well as the set: the five elements shared with the shift close come
  // first, then the shift number and the cash.
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11038, 11136}));
  EXPECT_EQ(elementOf(sealed.body, 11038).getU16(), 5);
  EXPECT_EQ(elementOf(sealed.body, 11136).getVln(), 150000);

  // Restored after the drawer has changed, it prints what it was stored with.
  FrStatus::setCash(1);
  auto back = std::dynamic_pointer_cast<CycleOpenDocument>(restore(sealed));
  ASSERT_NE(back, nullptr);
  testing::expectSameDocument(*doc, *back);
  EXPECT_EQ(back->cashInDrawer().raw(), 150000);
}

TEST_F(ShiftDocumentTest, ShiftOpenSetsTheShiftAndCashEvenWhenTheNameIsShort) {
  auto doc = make<CycleOpenDocument>(7);
  // The first byte announces five characters but only two follow, hence the 39. The literal is
  // split because a hex escape takes in every hex digit after it, so A and B would otherwise
  // become part of the number.
  EXPECT_EQ(doc->applyOpenData("\x05"
                               "AB"),
            39);
  EXPECT_EQ(doc->shiftNumber(), 5);
  EXPECT_EQ(doc->cashInDrawer().raw(), 150000);
  // A refused name leaves the cashier given to the factory in place.
  EXPECT_EQ(doc->cashier().name, testCashier().name);
}

// Closing reads the shift number from FrStatus again. The opening had 5 from shift 4, but once the
// status says 6 it closes with 6 + 1 = 7, while the shift close takes 6 as it is.
TEST_F(ShiftDocumentTest, ShiftNumberAtClose) {
  auto open = make<CycleOpenDocument>(7);
  auto close = make<CloseCycleDoc>(2);
  ASSERT_EQ(open->applyOpenData(""), 0);
  FrStatus::setShiftNumber(6);
  uint16_t missing = 0;
  EXPECT_EQ(open->prepareClose(kNow, id.key, "", &missing), 0);
  EXPECT_EQ(open->shiftNumber(), 7);
  EXPECT_EQ(close->prepareClose(kNow, id.key, "", &missing), 0);
  EXPECT_EQ(close->shiftNumber(), 6);
  EXPECT_EQ(close->dateTime(), kNow);
}

// Without a name the close is refused with 37 and reports the tag it lacks. Supplying that tag
// through addTag is enough for a second attempt to succeed, for both document types.
TEST_F(ShiftDocumentTest, CloseNeedsACashierName) {
  Cashier nameless = testCashier();
  nameless.name.clear();
  std::shared_ptr<BaseWorkDocument> docs[] = {
      makeDocument(7, id.sharedModel(), id.sharedReg(), nameless),
      makeDocument(2, id.sharedModel(), id.sharedReg(), nameless),
  };
  for (auto& doc : docs) {
    uint16_t missing = 0;
    EXPECT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 37);
    EXPECT_EQ(missing, 11021);
    // The time is already set even though the close was refused.
    EXPECT_EQ(doc->dateTime(), kNow);
    std::string printed;
    // The drawer cash is not accepted from outside, even by the opening document that stores it.
    EXPECT_EQ(doc->addTag(TlvTag(11136, "\x01"), &printed), 34);
    EXPECT_EQ(doc->addTag(TlvTag(11021, "PETROV"), &printed), 0);
    EXPECT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 0);
  }
}

// The answer is the document number given at sealing, the fiscal sign, the close time and a 16-bit
// shift number, in that order. The shift differs by type: 5 for the opening, 4 for the close.
TEST_F(ShiftDocumentTest, CloseAnswersCarryTheShift) {
  std::shared_ptr<BaseWorkDocument> docs[] = {make<CycleOpenDocument>(7), make<CloseCycleDoc>(2)};
  for (auto& doc : docs) {
    uint16_t missing = 0;
    ASSERT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 0);
    // Sealing comes before the answer is built, because the number 30 is supplied only here.
    ASSERT_NE(testing::sealDocument(*doc, 30, 1, id.key).result, 0);
    std::string expected;
    putFixed32(&expected, 30);
    putFixed32(&expected, doc->fiscalSign());
    putFixed32(&expected, kNow);
    putFixed16(&expected, doc->shiftNumber());
    EXPECT_EQ(doc->closeAnswer(), expected);
  }
}

TEST_F(ShiftDocumentTest, ShiftCloseWithCountersRoundTrip) {
  auto doc = make<CloseCycleDoc>(2);
  ASSERT_EQ(doc->applyOpenData(""), 0);
  EXPECT_EQ(doc->printOpening(),
            testing::expectedOpening("Z-Отчет") + testing::expectedForm(1, 0x01, {"\nСМЕНА\t4"}));
  uint16_t missing = 0;
  ASSERT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 0);
  // Counters are attached after prepareClose but before sealing, so that they go into the sealed
  // body as element 11194 behind the shift number.
  doc->setShiftCounters(testing::sampleCounters());
  testing::SealedDocument sealed = testing::sealDocument(*doc, 22, 1, id.key);
  ASSERT_NE(sealed.result, 0);
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11038, 11194}));
  TlvTag expected;
  ASSERT_TRUE(countersToTlv(kTagShiftCounters, testing::sampleCounters(), &expected));
  EXPECT_EQ(elementOf(sealed.body, 11194), expected);

  auto back = std::dynamic_pointer_cast<CloseCycleDoc>(restore(sealed));
  ASSERT_NE(back, nullptr);
  testing::expectSameDocument(*doc, *back);
  ASSERT_NE(back->shiftCounters(), nullptr);
  EXPECT_EQ(*back->shiftCounters(), testing::sampleCounters());
  EXPECT_EQ(back->printCountersBlock(), doc->printCountersBlock());
  Counters counters = testing::sampleCounters();
  // The printed block must equal the shared counters report for the shift kind, so both print
  // paths stay in step.
  EXPECT_EQ(doc->printCountersBlock(), countersText(&counters, CountersKind::kShift, &id.reg));
}

// Counters are optional: sealing still succeeds, element 11194 is left out, and the restored
// document gives a null pointer and an empty block instead of zeros.
TEST_F(ShiftDocumentTest, ShiftCloseWithoutCounters) {
  auto doc = make<CloseCycleDoc>(2);
  uint16_t missing = 0;
  ASSERT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 0);
  testing::SealedDocument sealed = testing::sealDocument(*doc, 22, 1, id.key);
  ASSERT_NE(sealed.result, 0);
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11038}));
  auto back = std::dynamic_pointer_cast<CloseCycleDoc>(restore(sealed));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->shiftCounters(), nullptr);
  EXPECT_EQ(back->printCountersBlock(), "");
}

// A clone prints and stores the same as its source, but attached counters are dropped, so code
// that needs them on a copy must set them again.
TEST_F(ShiftDocumentTest, CopiesKeepTheirOwnFieldsButNotTheCounters) {
  auto open = make<CycleOpenDocument>(7);
  ASSERT_EQ(open->applyOpenData(""), 0);
  std::unique_ptr<BaseWorkDocument> openCopy = open->clone();
  EXPECT_EQ(openCopy->printOpening(), open->printOpening());
  EXPECT_EQ(openCopy->storedBody(), open->storedBody());

  auto close = make<CloseCycleDoc>(2);
  close->setShiftCounters(testing::sampleCounters());
  std::unique_ptr<BaseWorkDocument> closeCopy = close->clone();
  auto* copy = dynamic_cast<CloseCycleDoc*>(closeCopy.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->shiftCounters(), nullptr);
  EXPECT_EQ(copy->printOpening(), close->printOpening());
}

}  // namespace
}  // namespace fr
