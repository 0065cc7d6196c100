// Storing a document: numbering, sealing, the body and its descriptor, and
// the counter updates of each document type.
//
// The last-document slot alone decides the next document's number and body
// offset. A store writes the body first, then computes the head state after
// the document (slots, copies and counters, head_state.h) in memory and
// writes it through the store journal: the journal, the document's slot,
// the head state in one write, the counter store entry and the identity,
// and the journal's close. A store that fails part-way leaves the last
// document as it was, so the failed document is overwritten by the next
// store instead of being kept twice; one cut short by a crash is completed
// or undone from its journal at the next start (store_journal.h).
#include "config/identity_memory.h"
#include "config/identity_store.h"
#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/close_cycle_doc.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/store_journal.h"

namespace fr {
namespace {

using L = ArchiveLayout;

}  // namespace

int FiscalStorage::storeDocument(const std::shared_ptr<BaseWorkDocument>& doc) {
  if (doc == nullptr || !doc->canStore()) return kNotStorable;
  DocDescriptor last;
  uint32_t base = 0;
  if (!openArchive() || !readLastDescriptor(&last) || !baseNumber(&base)) return kArchiveError;
  // The first document follows the base number and the head area; every
  // later one follows the last document.
  const uint32_t number = last.isEmpty() ? base + 1 : last.number() + 1;
  const uint64_t bodyOffset = last.isEmpty() ? L::kHeadSize : last.bodyOffset() + last.bodyLength();

  uint32_t regNumber = number;
  if (doc->type() != kFiscalizationDoc) {
    DocDescriptor fiscalization;
    if (!readFiscalizationDescriptor(&fiscalization)) return kArchiveError;
    regNumber = fiscalization.number();
  }

  attachSnapshots(*doc, number);

  std::shared_ptr<DocDescriptor> descriptor;
  std::string sealed;
  if (doc->seal(number, regNumber, identityStore().deviceKey(), bodyOffset, &descriptor, &sealed) ==
      0) {
    return kSealFailed;
  }
  if (int code = writeBody(*doc, descriptor.get(), sealed); code != 0) return code;

  const auto slot = L::slotOffset(base, number);
  StoreJournal journal;
  journal.descriptor = *descriptor;
  if (!slot || !readHeadState(&journal.before)) return kArchiveError;
  journal.after = journal.before;
  if (!applyStoredDocument(*doc, *descriptor, &journal.after)) return kArchiveError;
  const bool written = writeAt(StoreJournal::kOffset, journal.toBytes()) &&
                       writeSlot(*slot, *descriptor) &&
                       writeAt(HeadState::kOffset, journal.after.toBytes());
  if (written) afterStore(*doc, *descriptor, journal.before);
  // The journal is closed once the store is done, or failed: only a store
  // cut short leaves it open. A close that fails leaves it to the next
  // start, which tells the two apart by the head state: a done store is
  // completed once more, which changes nothing, and a failed one is undone.
  closeJournal();
  return written ? 0 : kArchiveError;
}

// Counter snapshots the document carries; one that cannot be read is left
// out.
void FiscalStorage::attachSnapshots(BaseWorkDocument& doc, uint32_t number) {
  Counters counters;
  GrossCounters gross;
  if (auto* close = dynamic_cast<CloseCycleDoc*>(&doc)) {
    if (readCounters(CounterSet::kShift, &counters)) close->setShiftCounters(counters);
  } else if (auto* archiveClose = dynamic_cast<ArchiveCloseDoc*>(&doc)) {
    if (readGrossCounters(&gross)) archiveClose->setGrossSnapshot(gross);
    if (readCounters(CounterSet::kSinceRegistration, &counters)) {
      archiveClose->setRegCounters(counters);
    }
  } else if (auto* registration = dynamic_cast<FiscalizationDocument*>(&doc)) {
    // The first registration has no counters before it.
    if (number > 1 && readCounters(CounterSet::kSinceRegistration, &counters)) {
      registration->setRegCounters(counters);
    }
  }
}

// The sealed part, and for a receipt its further parts; written in one go
// once their total is known to fit.
int FiscalStorage::writeBody(BaseWorkDocument& doc, DocDescriptor* descriptor,
                             const std::string& sealed) {
  std::string body = sealed;
  if (auto* receipt = dynamic_cast<ReceiptDoc*>(&doc)) {
    auto add = [&body](const std::string& part) {
      if (body.size() + part.size() > L::kMaxReceiptBody) return false;
      body += part;
      return true;
    };
    if (!add(receipt->taxPart()) || !add(receipt->sectionPart())) return kBodyTooLarge;
    for (std::string item = receipt->firstItemPart(); !item.empty();
         item = receipt->nextItemPart()) {
      if (!add(item)) return kBodyTooLarge;
    }
    descriptor->setBodyLength(static_cast<uint16_t>(body.size()));
  } else if (body.size() > L::kMaxBody) {
    return kBodyTooLarge;
  }
  return writeAt(descriptor->bodyOffset(), body) ? 0 : kArchiveError;
}

// What a stored document changes outside the archive: the counter store
// entry of a registration, shift close or archive close, and a
// registration's data in the identity. The store is a log beside the
// archive: a failed append is made up for by the next entry's store or the
// next start, not by refusing the document.
void FiscalStorage::afterStore(const BaseWorkDocument& doc, const DocDescriptor& descriptor,
                               const HeadState& before) {
  const Counters* snapshot = nullptr;
  if (const auto* registration = dynamic_cast<const FiscalizationDocument*>(&doc)) {
    identityStore().publish(registration->regData());
    if (!writeRegData(board_, registration->regData())) {
      FrStatus::raiseFlags(FrStatus::kDeviceDataError);
    }
    snapshot = registration->regCounters();
  } else if (const auto* close = dynamic_cast<const CloseCycleDoc*>(&doc)) {
    snapshot = close->shiftCounters();
  } else if (const auto* archiveClose = dynamic_cast<const ArchiveCloseDoc*>(&doc)) {
    snapshot = archiveClose->regCounters();
  } else {
    return;
  }
  // Entries an earlier append failed to write go before this one; while
  // they cannot be read, this one waits with them.
  if (catchUpCounterStore(before, descriptor.number() - 1)) {
    counterStore_.appendEntry(&descriptor, snapshot);
  }
}

}  // namespace fr
