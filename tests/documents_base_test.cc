// The shared behaviour of documents, exercised through the concrete
// classes: the factory, restoring stored elements, copying, the open data,
// and sealing with its guards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/cycle_open_document.h"
#include "documents/document_factory.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "fiscal/crc.h"
#include "tests/support/expected_print.h"
#include "tests/support/le_bytes.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/stored_document.h"

namespace fr {
namespace {

using testing::SealedIdentity;
using testing::testCashier;

// The amount a cash document's close carries: kopecks in 8 bytes.
constexpr auto amountPayload = testing::le64;

TlvTag element(uint16_t tag, std::string value) {
  return TlvTag(tag, std::move(value));
}

// Documents here take their shift number from the process-wide status, so it is reset and set to 9
// before any of them is made.
class DocumentBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrStatus::reset();
    FrStatus::setShiftNumber(9);
  }

  // A deposit of 150.00 ready to be sealed.
  std::shared_ptr<CashCtrlDocument> deposit() const {
    auto doc = std::make_shared<CashCtrlDocument>(true, &id.model, &id.reg, testCashier());
    uint16_t missing = 0;
    EXPECT_EQ(doc->applyOpenData(""), 0);
    // The close sets both the amount and the time; the descriptor test below expects this same
    // 1700003600.
    EXPECT_EQ(doc->prepareClose(1700003600, id.key, amountPayload(15000), &missing), 0);
    return doc;
  }

  SealedIdentity id;
};

TEST(DocumentFactory, MakesTheClassOfEachType) {
  SealedIdentity id;
  struct Case {
    // A lambda without captures converts to a plain function pointer, which lets each row carry
    // its own dynamic_cast.
    uint8_t type;
    bool (*isClass)(const BaseWorkDocument*);
  };
  const Case cases[] = {
      {1,
       [](const BaseWorkDocument* d) { return !!dynamic_cast<const FiscalizationDocument*>(d); }},
      {2, [](const BaseWorkDocument* d) { return !!dynamic_cast<const CloseCycleDoc*>(d); }},
      {3, [](const BaseWorkDocument* d) { return !!dynamic_cast<const ReceiptDoc*>(d); }},
      {4, [](const BaseWorkDocument* d) { return !!dynamic_cast<const ArchiveCloseDoc*>(d); }},
      {5,
       [](const BaseWorkDocument* d) {
         // Types 5 and 6 share one class, so the cast alone cannot tell them apart; the direction
         // is checked as well, both ways.
         auto* c = dynamic_cast<const CashCtrlDocument*>(d);
         return c != nullptr && c->isDeposit() && !c->isWithdrawal();
       }},
      {6,
       [](const BaseWorkDocument* d) {
         auto* c = dynamic_cast<const CashCtrlDocument*>(d);
         return c != nullptr && c->isWithdrawal() && !c->isDeposit();
       }},
      {7, [](const BaseWorkDocument* d) { return !!dynamic_cast<const CycleOpenDocument*>(d); }},
  };
  for (const Case& c : cases) {
    auto doc = makeDocument(c.type, id.sharedModel(), id.sharedReg(), testCashier());
    ASSERT_NE(doc, nullptr) << int{c.type};
    EXPECT_EQ(doc->type(), c.type);
    EXPECT_TRUE(c.isClass(doc.get())) << int{c.type};
    EXPECT_EQ(doc->modelData(), id.model);
    EXPECT_EQ(doc->cashier(), testCashier());
    // The state answer starts with the type code (a receipt says more).
    EXPECT_EQ(doc->stateAnswer()[0], static_cast<char>(c.type));
    // Every class but the fiscalization takes the device's registration.
    EXPECT_EQ(doc->regData() == id.reg, c.type != 1) << int{c.type};
  }
  // 0 and 8 lie just outside the known types 1 to 7, and 255 is the largest value a uint8_t holds.
  // An unknown type gives null, not a default document.
  for (uint8_t type : {0, 8, 255}) {
    EXPECT_EQ(makeDocument(type, id.sharedModel(), id.sharedReg(), testCashier()), nullptr);
  }
}

TEST(DocumentFactory, AbsentRecordsGiveFreshOnes) {
  // Null records are replaced by default ones, so the accessors still have something to return,
  // but such a document reports that it cannot be stored.
  auto doc = makeDocument(5, nullptr, nullptr, Cashier());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->modelData(), ModelData());
  EXPECT_EQ(doc->regData(), RegData());
  EXPECT_FALSE(doc->canStore());
}

TEST_F(DocumentBaseTest, UnknownStoredTagIsReportedAndSkipped) {
  auto doc = deposit();
  const std::string before = doc->storedBody();
  ::testing::internal::CaptureStdout();
  doc->setStoredTag(element(9999, "\x01\x0A"));
  // The line gives the tag, the length in bytes and the value in hex: two bytes 01 0A print as 2
  // and 010A.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "setStoredTag UNKNOWN TAG 9999 2 010A\n");
  EXPECT_EQ(doc->storedBody(), before);
}

TEST_F(DocumentBaseTest, StoredElementsOfOtherLengths) {
  auto doc = deposit();
  // A time of eight bytes is read from its first four, low byte first: 10 20 30 40 gives
  // 0x40302010, and the remaining four are ignored.
  doc->setStoredTag(element(11012, std::string("\x10\x20\x30\x40\x01\x02\x03\x04", 8)));
  EXPECT_EQ(doc->dateTime(), 0x40302010u);
  // The shift number is stricter: an element of four bytes reads as 0 rather than 5, and it
  // replaces the 9 the document had.
  doc->setStoredTag(element(11038, std::string("\x05\x00\x00\x00", 4)));
  EXPECT_EQ(doc->shiftNumber(), 0);
  // The document number also rejects a wrong length: two bytes holding 7 read as 0.
  doc->setStoredTag(element(11040, "\x07\x00"));
  EXPECT_EQ(doc->docNumber(), 0u);
  doc->setStoredTag(element(11077, std::string("\x01\x02\x03\x04", 4)));
  EXPECT_EQ(doc->fiscalSign(), 0x04030201u);
}

TEST_F(DocumentBaseTest, CopyToAnotherTypeLeavesItUntouched) {
  auto doc = deposit();
  CashCtrlDocument withdrawal(false, &id.model, &id.reg, Cashier());
  const std::string before = withdrawal.storedBody();
  // Sharing a class is not enough for a copy: the source is type 5 and the target type 6, so the
  // target keeps its body and its amount of 0. The target pointer is returned even though nothing
  // was copied, and a null target comes back as null.
  EXPECT_EQ(doc->copyTo(&withdrawal), &withdrawal);
  EXPECT_EQ(withdrawal.storedBody(), before);
  EXPECT_EQ(withdrawal.amount().raw(), 0);
  EXPECT_EQ(doc->copyTo(nullptr), nullptr);

  // Here the class differs too. The empty name shows that not even the data common to all
  // documents, such as the cashier, is carried over.
  CycleOpenDocument open;
  EXPECT_EQ(doc->copyTo(&open), &open);
  EXPECT_EQ(open.cashier().name, "");
}

TEST_F(DocumentBaseTest, StoredCashierNameIsCutTo256Bytes) {
  auto doc = deposit();
  Cashier c = testCashier();
  // The name is 300 bytes long, with the change of letter at 250, so a cut at 256 leaves exactly
  // six B's and a cut anywhere else would show.
  c.name = std::string(250, 'A') + std::string(50, 'B');
  doc->setCashier(c);
  // The open document prints its whole name.
  EXPECT_NE(doc->printOpening().find(testing::expectedForm(1, 0x01, {"КАССИР\t" + c.name})),
            std::string::npos);
  testing::SealedDocument sealed = testing::sealDocument(*doc, 15, 1, id.key);
  ASSERT_NE(sealed.result, 0);
  auto back =
      testing::restoreDocument(*sealed.descriptor, sealed.body, id.sharedModel(), id.sharedReg());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->cashier().name, std::string(250, 'A') + std::string(6, 'B'));
  EXPECT_NE(back->printOpening().find(
                testing::expectedForm(1, 0x01, {"КАССИР\t" + back->cashier().name})),
            std::string::npos);
}

TEST_F(DocumentBaseTest, OpenDataTakesTheShiftAndAnOptionalName) {
  struct Case {
    std::string bytes;
    int code;
    std::string name;
  };
  const std::string initial = testCashier().name;
  // The first byte is the length of the name. Length 0 keeps the initial name even when AB
  // follows; length 3 with two bytes left is refused with 39; length 2 before ABC takes AB and
  // ignores the C. The literals are split after the escape because A and B are hex digits and
  // would otherwise be read as part of it.
  const Case cases[] = {
      {"", 0, initial},
      {std::string(1, '\0'), 0, initial},
      {std::string("\0AB", 3), 0, initial},
      {"\x03"
       "AB",
       39, initial},
      {"\x02"
       "ABC",
       0, "AB"},
  };
  for (const Case& c : cases) {
    CashCtrlDocument doc(true, &id.model, &id.reg, testCashier());
    EXPECT_EQ(doc.applyOpenData(c.bytes), c.code) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(doc.cashier().name, c.name);
    // The shift is 9 in the refused case too, so code 39 concerns the name alone.
    EXPECT_EQ(doc.shiftNumber(), 9);
  }
}

TEST_F(DocumentBaseTest, AddTagTakesOnlyTheCashierName) {
  auto doc = deposit();
  std::string printed;
  EXPECT_EQ(doc->addTag(element(11021, "PETROV"), &printed), 0);
  EXPECT_EQ(doc->cashier().name, "PETROV");
  EXPECT_EQ(doc->addTag(element(11031, "\x01"), &printed), 34);
  // Checked after both calls, so neither the accepted tag nor the one refused with 34 has produced
  // text to print.
  EXPECT_EQ(printed, "");
}

TEST_F(DocumentBaseTest, FailedIdentityCheckProducesNothing) {
  auto doc = deposit();
  // This key also has 16 bytes, so it is its value that makes the seal fail, not its length.
  testing::SealedDocument sealed = testing::sealDocument(*doc, 15, 1, "another key 16 b");
  EXPECT_EQ(sealed.result, 0);
  EXPECT_EQ(sealed.descriptor, nullptr);
  EXPECT_EQ(sealed.body, "");
  EXPECT_EQ(doc->fiscalSign(), 0u);
  // A failed seal is not a full rollback: the document keeps the number 15 it was given, while its
  // fiscal sign stays 0.
  EXPECT_EQ(doc->docNumber(), 15u);

  // A registration sealed for another serial fails the same way.
  RegData foreign = id.reg;
  // The same key is used, so the serial is the only thing that no longer matches the model.
  foreign.seal("0000099999", id.key);
  CashCtrlDocument other(true, &id.model, &foreign, testCashier());
  other.setAmount(Amount::kopecks(100));
  EXPECT_EQ(testing::sealDocument(other, 15, 1, id.key).result, 0);
  EXPECT_FALSE(other.checkSign(id.key, id.model.serialText()));
}

TEST_F(DocumentBaseTest, DescriptorOfASealedDocument) {
  auto doc = deposit();
  // The body offset needs more than 32 bits, so a field cut to 32 would come back as 0x23456789
  // and fail below.
  testing::SealedDocument sealed = testing::sealDocument(*doc, 15, 0x01020304, id.key, 0x123456789);
  ASSERT_NE(sealed.result, 0);
  EXPECT_TRUE(doc->checkSign(id.key, id.model.serialText()));
  const DocDescriptor& d = *sealed.descriptor;
  EXPECT_EQ(d.type(), 5);
  EXPECT_EQ(d.number(), 15u);
  EXPECT_EQ(d.dateTime(), 1700003600u);
  EXPECT_EQ(d.shiftNumber(), 9);
  EXPECT_EQ(d.fiscalSign(), doc->fiscalSign());
  EXPECT_EQ(d.cashier(), 3);
  EXPECT_EQ(d.bodyLength(), sealed.body.size());
  EXPECT_EQ(d.bodyOffset(), 0x123456789u);
  EXPECT_EQ(d.bodyCrc(), crc16(sealed.body));
  EXPECT_EQ(d.regDocNumber(), 0x01020304u);
  // The descriptor's CRC covers its first 38 bytes with bytes 28 to 31 taken as zero. The
  // replacement puts four zeros over four bytes, so the length stays 38 and the later bytes keep
  // their places.
  std::string covered = d.toBytes().substr(0, 38);
  covered.replace(28, 4, 4, '\0');
  EXPECT_EQ(d.descriptorCrc(), crc16(covered));
  EXPECT_EQ(sealed.body, doc->storedBody());
  EXPECT_EQ(sealed.body[0], '\x05');
}

// A deposit whose body is padded to a chosen length, to reach the size
// guard that no real deposit gets near.
class PaddedDeposit : public CashCtrlDocument {
 public:
  using CashCtrlDocument::CashCtrlDocument;
  std::string storedBody() const override {
    // The qualified call reaches the real body; an unqualified one would recurse into this
    // override.
    std::string body = CashCtrlDocument::storedBody();
    // length must be set to at least the size of the real body before this runs: the subtraction
    // is unsigned, and a smaller value would wrap to a huge count.
    return body + std::string(length - body.size(), 'P');
  }
  size_t length = 0;
};

TEST_F(DocumentBaseTest, BodyOfExactlyTheLargestSizeSeals) {
  PaddedDeposit doc(true, &id.model, &id.reg, testCashier());
  doc.setAmount(Amount::kopecks(100));
  doc.length = 4096;
  testing::SealedDocument sealed = testing::sealDocument(doc, 15, 1, id.key);
  EXPECT_NE(sealed.result, 0);
  EXPECT_EQ(sealed.body.size(), 4096u);
  EXPECT_EQ(sealed.descriptor->bodyLength(), 4096);

  // One byte past the limit, the document that has just sealed is refused: the result is 0, and
  // neither a descriptor nor a partial body is handed out.
  doc.length = 4097;
  sealed = testing::sealDocument(doc, 15, 1, id.key);
  EXPECT_EQ(sealed.result, 0);
  EXPECT_EQ(sealed.descriptor, nullptr);
  EXPECT_EQ(sealed.body, "");
}

}  // namespace
}  // namespace fr
