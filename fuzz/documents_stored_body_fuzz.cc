// Restoring documents from an arbitrary stored body: every document type
// takes every element of the body through setStoredTag, as the archive
// rebuilds a stored document; then its body, printed blocks, answers and
// copies are made. A copy stores and prints as the original does, and what a
// document stores settles: stored again, it restores to the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/document_factory.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "fiscal/tlv.h"
#include "fuzz/support/fuzz_check.h"
#include "records/counters_tlv.h"
#include "tests/support/receipt_identity.h"
#include "tests/support/sealed_identity.h"

namespace fr {
namespace {

constexpr uint8_t kFirstType = 1;
constexpr uint8_t kLastType = 7;

struct Identity {
  std::shared_ptr<const ModelData> model;
  std::shared_ptr<const RegData> reg;
};

// A sealed device identity, whose documents print their registration
// header and footer, and none at all (fresh records stand in).
const Identity& identity(bool sealed) {
  static const Identity kSealed = [] {
    testing::ReceiptIdentity records;
    return Identity{std::make_shared<const ModelData>(records.model),
                    std::make_shared<const RegData>(records.reg)};
  }();
  static const Identity kNone;
  return sealed ? kSealed : kNone;
}

// The elements of a body after its type byte, up to the first that does not
// parse, as the archive hands them over.
std::vector<TlvTag> elementsOf(std::string_view body) {
  std::vector<TlvTag> elements;
  if (!body.empty()) body.remove_prefix(1);
  TlvTag e;
  while (!body.empty() && e.parseNext(&body)) elements.push_back(e);
  return elements;
}

std::shared_ptr<BaseWorkDocument> restore(uint8_t type, const Identity& id,
                                          const std::vector<TlvTag>& elements) {
  std::shared_ptr<BaseWorkDocument> doc =
      makeDocument(type, id.model, id.reg, testing::testCashier());
  FUZZ_CHECK(doc != nullptr && doc->type() == type);
  for (const TlvTag& e : elements) doc->setStoredTag(e);
  return doc;
}

// Everything the archive writes of a document: the sealed body and, for a
// receipt, the tax totals, the sections and the items behind it.
std::string storedForm(BaseWorkDocument& doc) {
  std::string form = doc.storedBody();
  if (auto* receipt = dynamic_cast<ReceiptDoc*>(&doc)) {
    form += receipt->taxPart() + receipt->sectionPart();
    for (std::string item = receipt->firstItemPart(); !item.empty();
         item = receipt->nextItemPart()) {
      form += item;
    }
  }
  return form;
}

// The stored form without the counter snapshots, which the shift close, the
// archive close and the fiscalization do not copy: the archive attaches them
// to the document it stores.
std::string withoutCounterSnapshots(std::string_view form) {
  std::string kept(form.substr(0, 1));
  for (const TlvTag& e : elementsOf(form)) {
    if (e.tag() != kTagRegistrationCounters && e.tag() != kTagShiftCounters &&
        e.tag() != kTagGrossCounters) {
      kept += e.serialize();
    }
  }
  return kept;
}

// The blocks that only some classes print: report headers, counter blocks
// and the brief forms of stored-document lists.
void printClassBlocks(const BaseWorkDocument& doc) {
  if (auto* d = dynamic_cast<const FiscalizationDocument*>(&doc)) {
    (void)d->printReportHeader();
    (void)d->printCountersBlock();
  } else if (auto* d = dynamic_cast<const CloseCycleDoc*>(&doc)) {
    (void)d->printCountersBlock();
  } else if (auto* d = dynamic_cast<const ArchiveCloseDoc*>(&doc)) {
    (void)d->printCountersBlock();
  } else if (auto* d = dynamic_cast<const ReceiptDoc*>(&doc)) {
    (void)d->printBriefHeader();
    (void)d->printBriefFooter();
  } else if (auto* d = dynamic_cast<const CashCtrlDocument*>(&doc)) {
    (void)d->printBriefHeader();
    (void)d->printBriefFooter();
  }
}

void checkType(uint8_t type, const Identity& id, const std::vector<TlvTag>& elements) {
  std::shared_ptr<BaseWorkDocument> doc = restore(type, id, elements);
  const std::string form = storedForm(*doc);
  FUZZ_CHECK(!form.empty() && static_cast<uint8_t>(form[0]) == type);
  const std::string opening = doc->printOpening();
  const std::string closing = doc->printClosing(true);
  (void)doc->printClosing(false);
  printClassBlocks(*doc);
  (void)doc->closeAnswer();
  (void)doc->stateAnswer();
  (void)doc->makeDescriptor();
  (void)doc->isComplete();

  std::unique_ptr<BaseWorkDocument> copy = doc->clone();
  FUZZ_CHECK(copy != nullptr);
  doc.reset();  // the copy must not lean on the original
  FUZZ_CHECK(withoutCounterSnapshots(storedForm(*copy)) == withoutCounterSnapshots(form));
  FUZZ_CHECK(copy->printOpening() == opening);
  FUZZ_CHECK(copy->printClosing(true) == closing);
  printClassBlocks(*copy);

  // What a document stores restores to a document that stores the same.
  // The first pass may still change it: a body the register could not have
  // written (an item whose tax rate is not stored, a quantity with too many
  // fraction digits) comes back in the form the register writes it.
  std::shared_ptr<BaseWorkDocument> again = restore(type, id, elementsOf(form));
  const std::string settled = storedForm(*again);
  (void)again->printOpening();
  (void)again->printClosing(true);
  FUZZ_CHECK(storedForm(*restore(type, id, elementsOf(settled))) == settled);
}

}  // namespace
}  // namespace fr

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unknown stored tags are reported on standard output.
  fr::fuzz::silenceStandardOutput();
  return 0;
}

// The input is a stored body: a type byte, whose low bit here picks the
// identity, then the elements.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fr;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (body.empty()) return -1;
  const Identity& id = identity((data[0] & 1) != 0);
  const std::vector<TlvTag> elements = elementsOf(body);
  for (uint8_t type = kFirstType; type <= kLastType; ++type) checkType(type, id, elements);
  return 0;
}
