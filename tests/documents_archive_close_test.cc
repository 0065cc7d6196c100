/*
 * Closes an archive-close document (type 4), seals it, rebuilds it from the descriptor and body
 * bytes, and compares the two. Two counter snapshots are optional: they are attached between
 * prepareClose and the seal, stored as tags 11158 (registration counters) and 11157 (gross
 * counters), and printed as the counters block. The shift number comes from the process-wide
 * FrStatus, so the fixture sets it before any document is made.
 */
#include "documents/archive_close_doc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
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

constexpr uint32_t kNow = 1700010800;

class ArchiveCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrStatus::reset();
    FrStatus::setShiftNumber(12);
  }

  std::shared_ptr<ArchiveCloseDoc> closed() const {
    auto doc = std::dynamic_pointer_cast<ArchiveCloseDoc>(
        makeDocument(4, id.sharedModel(), id.sharedReg(), testCashier()));
    EXPECT_NE(doc, nullptr);
    uint16_t missing = 0;
    EXPECT_EQ(doc->prepareClose(kNow, id.key, "ignored", &missing), 0);
    return doc;
  }

  // Rebuilds the document from its sealed bytes with the same identity records. The result is null
  // when restoring fails or gives another class, so callers assert on it before use.
  std::shared_ptr<ArchiveCloseDoc> restore(const testing::SealedDocument& sealed) const {
    return std::dynamic_pointer_cast<ArchiveCloseDoc>(testing::restoreDocument(
        *sealed.descriptor, sealed.body, id.sharedModel(), id.sharedReg()));
  }

  SealedIdentity id;
};

TEST_F(ArchiveCloseTest, RestoredWithBothSnapshotsPrintsTheSameReport) {
  auto doc = closed();
  EXPECT_EQ(doc->shiftNumber(), 12);
  EXPECT_EQ(doc->printOpening(), testing::expectedOpening("Отчет о закрытии архива"));
  // The snapshots must be attached before the seal, which writes the body; one attached later
  // would be absent from the stored bytes.
  doc->setRegCounters(testing::sampleCounters());
  doc->setGrossSnapshot(testing::sampleGrossCounters());
  testing::SealedDocument sealed = testing::sealDocument(*doc, 90, 40, id.key);
  ASSERT_NE(sealed.result, 0);
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11038, 11158, 11157}));

  auto back = restore(sealed);
  ASSERT_NE(back, nullptr);
  testing::expectSameDocument(*doc, *back);
  ASSERT_NE(back->regCounters(), nullptr);
  ASSERT_NE(back->grossSnapshot(), nullptr);
  EXPECT_EQ(*back->regCounters(), testing::sampleCounters());
  EXPECT_EQ(*back->grossSnapshot(), testing::sampleGrossCounters());
  EXPECT_EQ(back->printCountersBlock(), doc->printCountersBlock());
  Counters counters = testing::sampleCounters();
  GrossCounters gross = testing::sampleGrossCounters();
  // The block is the two texts joined with nothing between them, registration counters first.
  EXPECT_EQ(doc->printCountersBlock(),
            countersText(&counters, CountersKind::kSinceRegistration, &id.reg) +
                grossCountersText(&gross));
}

TEST_F(ArchiveCloseTest, SnapshotsAreStoredOnlyWhenAttached) {
  auto doc = closed();
  testing::SealedDocument sealed = testing::sealDocument(*doc, 90, 40, id.key);
  ASSERT_NE(sealed.result, 0);
  EXPECT_EQ(testing::bodyTags(sealed.body),
            (std::vector<uint16_t>{11040, 12117, 11021, 11012, 11077, 11038}));
  auto back = restore(sealed);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->regCounters(), nullptr);
  EXPECT_EQ(back->grossSnapshot(), nullptr);
  EXPECT_EQ(back->printCountersBlock(), "");

  GrossCounters gross = testing::sampleGrossCounters();
  // The same document is sealed again with the gross snapshot alone, so 11157 is the last tag and
  // the block holds just that text.
  doc->setGrossSnapshot(gross);
  sealed = testing::sealDocument(*doc, 90, 40, id.key);
  EXPECT_EQ(testing::bodyTags(sealed.body).back(), 11157);
  EXPECT_EQ(doc->printCountersBlock(), grossCountersText(&gross));
  // Copies never take the snapshots.
  std::unique_ptr<BaseWorkDocument> copy = doc->clone();
  // The cast to a reference throws if the clone is of another class, so this line checks the class
  // as well as the absent snapshot.
  EXPECT_EQ(dynamic_cast<ArchiveCloseDoc&>(*copy).grossSnapshot(), nullptr);
  EXPECT_EQ(copy->printOpening(), doc->printOpening());
}

TEST_F(ArchiveCloseTest, CloseNeedsACashierNameAndAnswersTheBase) {
  Cashier nameless = testCashier();
  // Only the name is emptied, so the refusal with 37 can be tied to it: the missing tag reported
  // is 11021, the cashier's name.
  nameless.name.clear();
  auto doc = makeDocument(4, id.sharedModel(), id.sharedReg(), nameless);
  uint16_t missing = 0;
  EXPECT_EQ(doc->prepareClose(kNow, id.key, "", &missing), 37);
  EXPECT_EQ(missing, 11021);
  EXPECT_EQ(doc->shiftNumber(), 12);

  auto stored = closed();
  // Sealing comes before the answer is built, because the fiscal sign in it is produced by the
  // seal.
  ASSERT_NE(testing::sealDocument(*stored, 90, 40, id.key).result, 0);
  // The answer is three fixed 32-bit values, 12 bytes in all: document number 90, the fiscal sign
  // and the closing time.
  std::string expected;
  putFixed32(&expected, 90);
  putFixed32(&expected, stored->fiscalSign());
  putFixed32(&expected, kNow);
  EXPECT_EQ(stored->closeAnswer(), expected);
}

}  // namespace
}  // namespace fr
