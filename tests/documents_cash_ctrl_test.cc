/*
 * Takes cash deposits (type 5) and withdrawals (type 6) from opening through closing and sealing
 * to the stored, restored and printed forms. A test makes a document through the factory, closes
 * it with an 8-byte amount and then seals it, in that order, because sealing refuses a zero amount
 * and gives the document the number and sign that the later blocks print. The documents read the
 * shift number and the drawer cash from the global FrStatus, so the fixture sets both again before
 * each test.
 */
#include "documents/cash_ctrl_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "documents/document_factory.h"
#include "fiscal/bytes.h"
#include "fiscal/format.h"
#include "tests/support/expected_print.h"
#include "tests/support/le_bytes.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/stored_document.h"

namespace fr {
namespace {

using testing::SealedIdentity;
using testing::testCashier;

constexpr uint32_t kNow = 1700003600;

// The amount a cash document's close carries: kopecks in 8 bytes.
constexpr auto amountPayload = testing::le64;

// Pads the sign with zeros on the left to ten digits: 832170645 becomes 0832170645. The largest
// uint32_t has ten digits, so the pad count can't go below zero.
std::string signDigits(uint32_t sign) {
  std::string digits = std::to_string(sign);
  return std::string(10 - digits.size(), '0') + digits;
}

class CashCtrlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrStatus::reset();
    // Shift 9 shows up in the printed, stored and answered values below. The drawer cash of 500000
    // is 5000.00 in kopecks and is the limit that the withdrawal cases in CloseChecks are built
    // around.
    FrStatus::setShiftNumber(9);
    FrStatus::setCash(500000);
  }

  std::shared_ptr<CashCtrlDocument> open(uint8_t type) const {
    auto doc = std::dynamic_pointer_cast<CashCtrlDocument>(
        makeDocument(type, id.sharedModel(), id.sharedReg(), testCashier()));
    EXPECT_NE(doc, nullptr);
    EXPECT_EQ(doc->applyOpenData(""), 0);
    return doc;
  }

  // Returns the close code unchecked, so that a test can expect a refusal as well as a success. On
  // code 37, missing receives the tag of the absent element.
  int close(CashCtrlDocument& doc, int64_t raw, uint16_t* missing) const {
    return doc.prepareClose(kNow, id.key, amountPayload(raw), missing);
  }

  SealedIdentity id;
};

TEST_F(CashCtrlDocumentTest, RestoredFromItsBodyEqualsTheStoredOne) {
  for (uint8_t type : {5, 6}) {
    auto doc = open(type);
    uint16_t missing = 0;
    ASSERT_EQ(close(*doc, 15000, &missing), 0);
    testing::SealedDocument sealed = testing::sealDocument(*doc, 15, 1, id.key);
    ASSERT_NE(sealed.result, 0);
    // The second document is built only from the descriptor and the body, so whatever matches
    // below has survived storage.
    auto back = std::dynamic_pointer_cast<CashCtrlDocument>(testing::restoreDocument(
        *sealed.descriptor, sealed.body, id.sharedModel(), id.sharedReg()));
    ASSERT_NE(back, nullptr);
    testing::expectSameDocument(*doc, *back);
    EXPECT_EQ(back->amount().raw(), 15000);
    EXPECT_EQ(back->isDeposit(), type == 5);
    EXPECT_EQ(back->printBriefHeader(), doc->printBriefHeader());
    EXPECT_EQ(back->printBriefFooter(), doc->printBriefFooter());
  }
}

TEST_F(CashCtrlDocumentTest, StoredElements) {
  auto doc = open(5);
  uint16_t missing = 0;
  ASSERT_EQ(close(*doc, 15000, &missing), 0);
  testing::SealedDocument sealed = testing::sealDocument(*doc, 15, 1, id.key);
  ASSERT_NE(sealed.result, 0);
  std::vector<TlvTag> elements = testing::bodyElements(sealed.body);
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11031, 11038}));
  // 15000 is 0x3A98, written low byte first and without zero padding, so two bytes are enough.
  EXPECT_EQ(elements[5].value(), "\x98\x3A");  // 15000 as VLN
  // The length is given because the value ends in a zero byte, at which a plain C string would
  // stop.
  EXPECT_EQ(elements[6].value(), std::string("\x09\x00", 2));
}

TEST_F(CashCtrlDocumentTest, PrintedBlocks) {
  auto doc = open(5);
  uint16_t missing = 0;
  ASSERT_EQ(close(*doc, 15000, &missing), 0);
  EXPECT_EQ(doc->printOpening(),
            testing::expectedOpening("Внесение") + testing::expectedForm(1, 0x01, {"\nСМЕНА\t9"}));
  // The opening block was checked before this point, but the closing and brief blocks print the
  // document number and the sign, which exist only after sealing.
  ASSERT_NE(testing::sealDocument(*doc, 15, 1, id.key).result, 0);
  EXPECT_EQ(doc->printClosing(true),
            testing::expectedForm(0, 0x41, {"НАЛ.\t150.00"}) +
                testing::expectedClosing(15, kNow, signDigits(doc->fiscalSign())));
  EXPECT_EQ(doc->printBriefHeader(),
            testing::expectedForm(1, 0x01, {"Внесение\tФД 15", "КАССИР\tИванова"}));
  EXPECT_EQ(doc->printBriefFooter(),
            testing::expectedForm(
                1, 0x01, {"НАЛ.\t150.00", "ДАТА\t" + formatTime(kNow, "%d.%m.%Y %H:%M:%S")}));

  // This one is never closed: the opening block needs the type and the shift, not an amount.
  auto withdrawal = open(6);
  EXPECT_EQ(withdrawal->printOpening(),
            testing::expectedOpening("Выплата") + testing::expectedForm(1, 0x01, {"\nСМЕНА\t9"}));
}

TEST_F(CashCtrlDocumentTest, CloseChecks) {
  struct Case {
    uint8_t type;
    std::string payload;
    int code;
    uint16_t missing;
  };
  // Deposits go from 1 up to 100000000000 kopecks; one more gives 41, and zero or less gives 40. A
  // payload of 0 or 16 bytes counts as a missing amount (37, tag 11031). A withdrawal is also held
  // to the drawer: 500000 passes and 500001 gives 40.
  const Case cases[] = {
      {5, amountPayload(1), 0, 0},
      {5, amountPayload(100000000000), 0, 0},
      {5, amountPayload(100000000001), 41, 0},
      {5, amountPayload(0), 40, 0},
      {6, amountPayload(-1), 40, 0},
      {5, amountPayload(15000) + amountPayload(0), 37, 11031},
      {5, "", 37, 11031},
      {6, amountPayload(500000), 0, 0},  // exactly the drawer cash
      {6, amountPayload(500001), 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int{c.type} << " code " << c.code);
    auto doc = open(c.type);
    uint16_t missing = 0;
    EXPECT_EQ(doc->prepareClose(kNow, id.key, c.payload, &missing), c.code);
    EXPECT_EQ(missing, c.missing);
    // The close time is taken over even when the close is refused, unlike the amount.
    EXPECT_EQ(doc->dateTime(), kNow);
    // A refused close leaves the amount as it was.
    const int64_t expected = c.code == 0 ? static_cast<int64_t>(loadU64(c.payload, 0)) : 0;
    EXPECT_EQ(doc->amount().raw(), expected);
  }
}

TEST_F(CashCtrlDocumentTest, CashierNameIsCheckedFirst) {
  auto doc = open(5);
  Cashier nameless = testCashier();
  nameless.name.clear();
  doc->setCashier(nameless);
  uint16_t missing = 0;
  // The empty payload would be refused too, with tag 11031. Getting 11021 shows that the name is
  // looked at before the amount.
  EXPECT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 37);
  EXPECT_EQ(missing, 11021);
}

TEST_F(CashCtrlDocumentTest, WithdrawalLimitIsOnlyTheDrawerCash) {
  FrStatus::setCash(200000000000);
  auto doc = open(6);
  uint16_t missing = 0;
  // One kopeck above the deposit limit, yet accepted, since the drawer holds 200000000000.
  EXPECT_EQ(close(*doc, 100000000001, &missing), 0);
  // The drawer cash compares as unsigned: with its top bit set it is still
  // above any amount.
  FrStatus::setCash(0x8000000000000000u);
  EXPECT_EQ(close(*doc, 100, &missing), 0);
}

TEST_F(CashCtrlDocumentTest, AnAmountOfZeroIsNotComplete) {
  auto doc = open(5);
  // The time is set by hand because there is no close here. The amount is then the only thing that
  // changes between the failed seal and the successful one.
  doc->setDateTime(kNow);
  EXPECT_EQ(testing::sealDocument(*doc, 15, 1, id.key).result, 0);
  doc->setAmount(Amount::kopecks(1));
  EXPECT_NE(testing::sealDocument(*doc, 15, 1, id.key).result, 0);
}

TEST_F(CashCtrlDocumentTest, CloseAnswerCarriesTheDrawerCashAtAnswering) {
  auto doc = open(5);
  uint16_t missing = 0;
  ASSERT_EQ(close(*doc, 15000, &missing), 0);
  ASSERT_NE(testing::sealDocument(*doc, 15, 1, id.key).result, 0);
  // Changed after sealing, so the answer can hold 515000 only if it reads FrStatus at the moment
  // it is built. The fields take 4 + 4 + 4 + 2 + 8 = 22 bytes.
  FrStatus::setCash(515000);
  std::string expected;
  putFixed32(&expected, 15);
  putFixed32(&expected, doc->fiscalSign());
  putFixed32(&expected, kNow);
  putFixed16(&expected, 9);
  putFixed64(&expected, 515000);
  EXPECT_EQ(doc->closeAnswer(), expected);
  EXPECT_EQ(doc->closeAnswer().size(), 22u);
}

TEST_F(CashCtrlDocumentTest, CloneKeepsKindAndAmount) {
  for (uint8_t type : {5, 6}) {
    auto doc = open(type);
    uint16_t missing = 0;
    ASSERT_EQ(close(*doc, 2500, &missing), 0);
    std::unique_ptr<BaseWorkDocument> copy = doc->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type(), type);
    // The stored body carries the amount and the opening block names the kind, so these two
    // comparisons cover both without casting the copy.
    EXPECT_EQ(copy->storedBody(), doc->storedBody());
    EXPECT_EQ(copy->printOpening(), doc->printOpening());
  }
}

}  // namespace
}  // namespace fr
