/*
 * Takes a document to its sealed form and back. sealDocument() gives the descriptor and body,
 * restoreDocument() rebuilds a document from such a pair with the elements bodyElements() cuts
 * out, and expectSameDocument() compares the two ends.
 */
#include "tests/support/stored_document.h"

#include <gtest/gtest.h>

#include "documents/document_factory.h"

namespace fr::testing {

SealedDocument sealDocument(BaseWorkDocument& doc, uint32_t docNumber, uint32_t regDocNumber,
                            std::string_view key, uint64_t bodyOffset) {
  SealedDocument out;
  // The code seal() returned is only passed on; a test checks result before it uses the descriptor
  // or body.
  out.result = doc.seal(docNumber, regDocNumber, key, bodyOffset, &out.descriptor, &out.body);
  return out;
}

std::vector<TlvTag> bodyElements(std::string_view body) {
  std::vector<TlvTag> elements;
  // An empty body has no type byte to skip, and remove_prefix(1) on an empty view is undefined.
  if (body.empty()) return elements;
  body.remove_prefix(1);
  // Reused for each element; parseNext() takes what it parsed off the front of body, which moves
  // the loop on.
  TlvTag element;
  while (!body.empty() && element.parseNext(&body)) elements.push_back(element);
  return elements;
}

std::vector<uint16_t> bodyTags(std::string_view body) {
  std::vector<uint16_t> tags;
  for (const TlvTag& e : bodyElements(body)) tags.push_back(e.tag());
  return tags;
}

std::shared_ptr<BaseWorkDocument> restoreDocument(const DocDescriptor& descriptor,
                                                  std::string_view body,
                                                  const std::shared_ptr<const ModelData>& model,
                                                  const std::shared_ptr<const RegData>& reg) {
  // Only the number is known here, so the cashier name that expectSameDocument() compares has to
  // come back through the body.
  Cashier cashier;
  cashier.number = descriptor.cashier();
  std::shared_ptr<BaseWorkDocument> doc = makeDocument(descriptor.type(), model, reg, cashier);
  // A null result of the factory goes on to the caller, who must test for it.
  if (doc == nullptr) return doc;
  doc->setDocNumber(descriptor.number());
  doc->setShiftNumber(descriptor.shiftNumber());
  doc->setRegDocNumber(descriptor.regDocNumber());
  doc->setDateTime(descriptor.dateTime());
  doc->setFiscalSign(descriptor.fiscalSign());
  for (const TlvTag& element : bodyElements(body)) doc->setStoredTag(element);
  return doc;
}

// Uses EXPECT throughout, so one run reports every difference and not just the first.
void expectSameDocument(const BaseWorkDocument& stored, const BaseWorkDocument& restored) {
  EXPECT_EQ(restored.type(), stored.type());
  EXPECT_EQ(restored.docNumber(), stored.docNumber());
  EXPECT_EQ(restored.regDocNumber(), stored.regDocNumber());
  EXPECT_EQ(restored.shiftNumber(), stored.shiftNumber());
  EXPECT_EQ(restored.dateTime(), stored.dateTime());
  EXPECT_EQ(restored.fiscalSign(), stored.fiscalSign());
  EXPECT_EQ(restored.cashier().name, stored.cashier().name);
  EXPECT_EQ(restored.cashier().number, stored.cashier().number);
  EXPECT_EQ(restored.storedBody(), stored.storedBody());
  EXPECT_EQ(restored.printOpening(), stored.printOpening());
  EXPECT_EQ(restored.printClosing(true), stored.printClosing(true));
}

}  // namespace fr::testing
