/*
 * Drives a device registration from its elements through the close to its stored, restored and
 * printed forms. A document is opened by the factory and given texts and tax rates as elements;
 * prepareClose then takes the taxpayer and registration numbers from one 28-byte payload, checks
 * that the record is complete and seals it. The record's seal is separate from the document's sign
 * and is not stored, so a restored document needs resealRegistration before its record is valid.
 * Counters are optional and must be set before the document is sealed in order to be stored.
 */
#include "documents/fiscalization_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "documents/document_factory.h"
#include "printing/cp866.h"
#include "reports/report_texts.h"
#include "tables/tax_rate.h"
#include "tests/support/expected_print.h"
#include "tests/support/sample_counters.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/stored_document.h"

namespace fr {
namespace {

using testing::SealedIdentity;
using testing::testCashier;

constexpr uint32_t kNow = 1700007200;
const std::string kTaxpayer = "771234567890";
// The payload field is 16 bytes wide: 11 digits and five zero bytes. The length is given because
// the constructor would otherwise stop at the first zero.
const std::string kRegistration("00000000020\0\0\0\0\0", 16);
const std::string kTexts[] = {"OOO ROMASHKA", "MOSKVA, UL. LENINA, 1", "MAGAZIN 7"};
// Runs parallel to kTexts: entry i is the tag of text i, and also of registrationText(i) in the
// record.
const uint16_t kTextTags[] = {11048, 11187, 11009};

class FiscalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrStatus::reset();
    FrStatus::setShiftNumber(3);
  }

  // A fiscalization opened by the factory, given the registration texts
  // (all but skipText) and, when taxes, two tax rates.
  std::shared_ptr<FiscalizationDocument> make(int skipText = -1, bool taxes = true,
                                              const Cashier& cashier = testCashier()) const {
    auto doc = std::dynamic_pointer_cast<FiscalizationDocument>(
        makeDocument(1, id.sharedModel(), id.sharedReg(), cashier));
    EXPECT_NE(doc, nullptr);
    EXPECT_EQ(doc->applyOpenData(""), 0);
    std::string printed;
    for (int i = 0; i < 3; ++i) {
      if (i == skipText) continue;
      EXPECT_EQ(doc->addTag(TlvTag(kTextTags[i], kTexts[i]), &printed), 0);
    }
    // The rates go to slots 0 and 2 and leave slot 1 empty. The slot number is added to tag 13105,
    // so the stored body holds 13105 and 13107 with nothing between them.
    if (taxes) {
      EXPECT_EQ(doc->addTag(TaxRate(0x4000 | 2000, cp866("НДС 20%")).toTlv(0), &printed), 0);
      EXPECT_EQ(doc->addTag(TaxRate(0x0000, cp866("БЕЗ НДС")).toTlv(2), &printed), 0);
    }
    // Registration elements print nothing when they are added, unlike the items of a receipt.
    EXPECT_EQ(printed, "");
    return doc;
  }

  std::shared_ptr<FiscalizationDocument> restore(const testing::SealedDocument& sealed) const {
    return std::dynamic_pointer_cast<FiscalizationDocument>(testing::restoreDocument(
        *sealed.descriptor, sealed.body, id.sharedModel(), id.sharedReg()));
  }

  SealedIdentity id;
};

TEST_F(FiscalizationTest, FirstRegistrationRoundTrip) {
  auto doc = make();
  // The opening block is empty for this document; its heading comes from printReportHeader
  // instead.
  EXPECT_EQ(doc->printOpening(), "");
  uint16_t missing = 0;
  ASSERT_EQ(doc->prepareClose(kNow, id.key, kTaxpayer + kRegistration, &missing), 0);
  EXPECT_EQ(doc->regData().registrationTime(), kNow);
  EXPECT_TRUE(doc->regData().verify(id.model.serialText(), id.key));
  // Must come before sealing, because the body is built from the record at that moment and a later
  // id would not be stored.
  doc->mutableRegData().setArchiveId(0x11223344);
  testing::SealedDocument sealed = testing::sealDocument(*doc, 1, 1, id.key);
  ASSERT_NE(sealed.result, 0);
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11037, 11018, 11048, 11187,
                                   11009, 11041, 13105, 13107}));

  auto back = restore(sealed);
  ASSERT_NE(back, nullptr);
  // A record rebuilt from its elements has no seal until it is sealed again.
  EXPECT_FALSE(back->regData().isValid());
  EXPECT_EQ(back->regData().registrationTime(), kNow);
  ASSERT_TRUE(back->resealRegistration(id.key));
  EXPECT_EQ(back->regData(), doc->regData());
  EXPECT_EQ(back->regData().archiveId(), 0x11223344u);
  // Goes through the unfilled slots as well, and compares slot by slot so that a failure names the
  // slot.
  for (size_t i = 0; i < TaxRate::kSlots; ++i) {
    EXPECT_EQ(back->regData().taxRate(i), doc->regData().taxRate(i)) << i;
  }
  // With no counters set before sealing, the restored document has none, and its counters block is
  // empty.
  EXPECT_EQ(back->regCounters(), nullptr);
  testing::expectSameDocument(*doc, *back);
  EXPECT_EQ(back->printReportHeader(), doc->printReportHeader());
  EXPECT_EQ(doc->printReportHeader(),
            testing::expectedOpening("Отчет о фискализации/перерегистрации"));
  EXPECT_EQ(back->printCountersBlock(), "");
}

TEST_F(FiscalizationTest, ReRegistrationCarriesTheCounters) {
  auto doc = make();
  uint16_t missing = 0;
  ASSERT_EQ(doc->prepareClose(kNow, id.key, kTaxpayer + kRegistration, &missing), 0);
  // Giving the document counters is what makes it a re-registration here: they are stored as one
  // more element, 11158, at the end of the body.
  doc->setRegCounters(testing::sampleCounters());
  testing::SealedDocument sealed = testing::sealDocument(*doc, 40, 40, id.key);
  ASSERT_NE(sealed.result, 0);
  EXPECT_EQ(testing::bodyTags(sealed.body).back(), 11158);

  auto back = restore(sealed);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->resealRegistration(id.key));
  ASSERT_NE(back->regCounters(), nullptr);
  EXPECT_EQ(*back->regCounters(), testing::sampleCounters());
  Counters counters = testing::sampleCounters();
  EXPECT_EQ(doc->printCountersBlock(),
            countersText(&counters, CountersKind::kSinceRegistration, &doc->regData()));
  EXPECT_EQ(back->printCountersBlock(), doc->printCountersBlock());
  // Copies never take the counters.
  auto* copy = dynamic_cast<FiscalizationDocument*>(doc->clone().release());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->regCounters(), nullptr);
  EXPECT_EQ(copy->regData(), doc->regData());
  delete copy;
}

TEST_F(FiscalizationTest, RegistrationElements) {
  struct Case {
    TlvTag element;
    int code;
  };
  // A readable tax rate with another element appended inside its value. The whole element is
  // refused, not just the extra bytes.
  TlvTag stray = TaxRate(0x4000, "X").toTlv(1);
  stray.setBytes(stray.value() + TlvTag(9999, "?").serialize());
  // Code 34 means the tag can't be given as an element here, as with the registration number,
  // which comes with the close. Code 35 means the tag is known but its value is not acceptable. A
  // text must have 1 to 255 bytes, so 255 passes while 256 and an empty one don't.
  const Case cases[] = {
      {TlvTag(11048, std::string(255, 'T')), 0},
      {TlvTag(11048, std::string(256, 'T')), 35},
      {TlvTag(11187, ""), 35},
      {TlvTag(11009, "X"), 0},
      {TaxRate(0x8000 | 1000, "VAT").toTlv(4), 0},
      {TaxRate(0x8000 | 1000, "").toTlv(4), 35},
      {stray, 35},
      {TlvTag(13105, "\x01"), 35},
      {TlvTag(11021, "PETROV"), 0},
      {TlvTag(11041, "\x01\x02\x03\x04"), 34},
      {TlvTag(11037, "0000000002"), 34},
      {TlvTag(9999, "?"), 34},
  };
  for (const Case& c : cases) {
    // A new document for each case, without tax rates, so that no case depends on what an earlier
    // one left behind.
    auto doc = make(-1, false);
    std::string printed;
    EXPECT_EQ(doc->addTag(c.element, &printed), c.code) << c.element.tag();
    EXPECT_EQ(printed, "");
  }
  // A code of 0 alone does not show where the value went, so two accepted elements are read back
  // from the record.
  auto doc = make(-1, false);
  std::string printed;
  ASSERT_EQ(doc->addTag(TlvTag(11048, std::string(255, 'T')), &printed), 0);
  EXPECT_EQ(doc->regData().registrationText(0), std::string(255, 'T'));
  ASSERT_EQ(doc->addTag(TaxRate(0x8000 | 1000, "VAT").toTlv(4), &printed), 0);
  EXPECT_EQ(doc->regData().taxRate(4), TaxRate(0x8000 | 1000, "VAT"));
}

TEST_F(FiscalizationTest, CloseChecksInOrder) {
  Cashier nameless = testCashier();
  nameless.name.clear();
  struct Case {
    const char* what;
    std::string payload;
    int skipText;
    bool taxes;
    Cashier cashier;
    uint32_t now;
    int code;
    uint16_t missing;
  };
  // The complete row is the base, and the others change one thing in it, except the empty payload,
  // which lacks both numbers and reports the taxpayer's tag first. A taxpayer number of 10 or 12
  // digits passes and 9 fails; a registration number of 10 digits passes and 9 fails. A time of 0
  // or from 0x80000000 up gives 36 with no missing tag.
  const Case cases[] = {
      {"complete", kTaxpayer + kRegistration, -1, true, testCashier(), kNow, 0, 0},
      {"no name", kTaxpayer + kRegistration, -1, true, nameless, kNow, 37, 11021},
      {"no numbers", "", -1, true, testCashier(), kNow, 37, 11018},
      {"taxpayer 10 digits", std::string("7712345678\0\0", 12) + kRegistration, -1, true,
       testCashier(), kNow, 0, 0},
      {"taxpayer 9 digits", std::string("771234567\0\0\0", 12) + kRegistration, -1, true,
       testCashier(), kNow, 37, 11018},
      {"taxpayer letter", "77123456789A" + kRegistration, -1, true, testCashier(), kNow, 37, 11018},
      {"registration 10 digits", kTaxpayer + std::string("0000000002\0\0\0\0\0\0", 16), -1, true,
       testCashier(), kNow, 0, 0},
      {"registration 9 digits", kTaxpayer + std::string("000000002\0\0\0\0\0\0\0", 16), -1, true,
       testCashier(), kNow, 37, 11037},
      {"registration letter", kTaxpayer + "000000000200000X", -1, true, testCashier(), kNow, 37,
       11037},
      {"first text", kTaxpayer + kRegistration, 0, true, testCashier(), kNow, 37, 11048},
      {"second text", kTaxpayer + kRegistration, 1, true, testCashier(), kNow, 37, 11187},
      {"third text", kTaxpayer + kRegistration, 2, true, testCashier(), kNow, 37, 11009},
      {"no tax", kTaxpayer + kRegistration, -1, false, testCashier(), kNow, 37, 13105},
      {"time 0", kTaxpayer + kRegistration, -1, true, testCashier(), 0, 36, 0},
      {"time past 2038", kTaxpayer + kRegistration, -1, true, testCashier(), 0x80000000u, 36, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = make(c.skipText, c.taxes, c.cashier);
    uint16_t missing = 0;
    EXPECT_EQ(doc->prepareClose(c.now, id.key, c.payload, &missing), c.code);
    EXPECT_EQ(missing, c.missing);
    // The time is stored even when it is itself the reason for the refusal.
    EXPECT_EQ(doc->dateTime(), c.now);
  }
}

TEST_F(FiscalizationTest, ACloseWithoutNumbersKeepsThoseAlreadyGiven) {
  auto doc = make(2);
  uint16_t missing = 0;
  // Refused for the third text, but the two numbers in the payload have already been taken into
  // the record.
  EXPECT_EQ(doc->prepareClose(kNow, id.key, kTaxpayer + kRegistration, &missing), 37);
  EXPECT_EQ(missing, 11009);
  std::string printed;
  ASSERT_EQ(doc->addTag(TlvTag(11009, kTexts[2]), &printed), 0);
  // 27 bytes are one short of the 12 + 16 that the numbers need, so the nines are ignored and the
  // numbers from the first close meet the checks.
  EXPECT_EQ(doc->prepareClose(kNow, id.key, std::string(27, '9'), &missing), 0);
  // The taxpayer text comes back with a zero byte after its 12 digits, while the registration text
  // ends at its 11 digits.
  EXPECT_EQ(doc->regData().taxpayerNumberText(), kTaxpayer + '\0');
  EXPECT_EQ(doc->regData().registrationNumberText(), "00000000020");
}

TEST_F(FiscalizationTest, SignCoversNeitherTheNumberNorTheDeviceRegistration) {
  auto doc = make();
  uint16_t missing = 0;
  ASSERT_EQ(doc->prepareClose(kNow, id.key, kTaxpayer + kRegistration, &missing), 0);
  ASSERT_NE(testing::sealDocument(*doc, 1, 1, id.key).result, 0);
  const uint32_t first = doc->fiscalSign();
  // Seals the same document again under number 2. An equal sign shows that the document number is
  // not part of the signed data.
  ASSERT_NE(testing::sealDocument(*doc, 2, 1, id.key).result, 0);
  EXPECT_EQ(doc->fiscalSign(), first);
  EXPECT_TRUE(doc->checkSign(id.key, id.model.serialText()));

  // Only the model record is checked: a registration still unsealed signs.
  auto open = make();
  EXPECT_TRUE(open->sign(id.key, id.model.serialText()));
  EXPECT_NE(open->fiscalSign(), 0u);
  // The model record is sealed under id.key, so it fails its check under a different key and sign
  // returns false.
  EXPECT_FALSE(open->sign("another key 16 b", id.model.serialText()));
}

TEST_F(FiscalizationTest, StoredTimeIsAlsoTheRegistrationTime) {
  auto doc = make();
  // The stored time takes 8 bytes, low byte first. The length is given because the value starts
  // with a zero byte.
  doc->setStoredTag(TlvTag(11012, std::string("\x00\x10\x5E\x5F\x00\x00\x00\x00", 8)));
  EXPECT_EQ(doc->dateTime(), 0x5F5E1000u);
  EXPECT_EQ(doc->regData().registrationTime(), 0x5F5E1000u);
  // An unreadable tax rate element leaves the slot as it was.
  TlvTag stray = TaxRate(0x4000, "X").toTlv(0);
  stray.setBytes(stray.value() + TlvTag(9999, "?").serialize());
  // A stored element is set without a result code to look at, so the test reads the slot, which
  // still holds the 20% rate from make().
  doc->setStoredTag(stray);
  EXPECT_EQ(doc->regData().taxRate(0), TaxRate(0x4000 | 2000, cp866("НДС 20%")));
}

}  // namespace
}  // namespace fr
