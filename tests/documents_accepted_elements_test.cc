// The table of the elements each document takes, against the documents'
// own addTag: every tag there is, sent to every kind of open document.
#include "documents/accepted_elements.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/document_factory.h"
#include "documents/document_type.h"
#include "fiscal/tlv.h"

namespace fr {
namespace {

constexpr int kTagNotAccepted = 34;

TEST(DocumentsAcceptedElements, TheTableIsWhatEachDocumentTakes) {
  ASSERT_EQ(acceptedElements().size(), 7u);
  for (const DocumentElements& row : acceptedElements()) {
    SCOPED_TRACE(static_cast<int>(row.type));
    std::shared_ptr<BaseWorkDocument> doc = makeDocument(row.type, nullptr, nullptr, Cashier());
    ASSERT_NE(doc, nullptr);
    // A one-byte value: a text the document keeps, or an element it takes
    // but finds malformed (19, 22, 35); only a tag it does not take gives 34.
    int taken = 0;
    for (uint32_t tag = 1; tag <= 0xFFFF; ++tag) {
      std::string printOut;
      const bool takes =
          doc->addTag(TlvTag(static_cast<uint16_t>(tag), "x"), &printOut) != kTagNotAccepted;
      EXPECT_EQ(takes, acceptsElement(row.type, static_cast<uint16_t>(tag))) << tag;
      taken += takes;
    }
    EXPECT_GT(taken, 0);
  }
  EXPECT_FALSE(acceptsElement(0, BaseWorkDocument::kCashierNameTag));
  EXPECT_FALSE(acceptsElement(kShiftOpenDoc + 1, BaseWorkDocument::kCashierNameTag));
}

}  // namespace
}  // namespace fr
