// Storing a document: numbering, sealing, the body and its descriptor, and
// the counter updates of each document type.
//
// The last-document slot alone decides the next document's number and body
// offset. A store writes the body first, then computes the head state after
// the document (slots, copies and counters, head_state.h) in memory and
// writes it through the store journal: the journal's record of the bytes the
// store changes, the document's slot, the head state where it changes in
// one write, the counter store entry and the identity, the register's record
// of its last document, and the journal's close. A
// store that fails part-way puts the head state before it back, so the
// failed document is overwritten by the next store instead of being kept
// twice; one cut short by a crash is completed or undone from its journal
// at the next start (store_journal.h).
#include <algorithm>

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
  // A store of this run that the card could not settle waits for the next
  // start; numbering after it could take its head state for the last one.
  if (unsettled_) return kArchiveError;
  // The kernel marks a card read-only when it finds its file system
  // damaged, yet the archive, opened before, still takes writes: from then
  // on the card is written no more, as one that refuses writes.
  if (!cardReadOnly_ && board_.isReadOnly(board_.paths().mountPoint)) noteCardTrouble(0);
  if (cardReadOnly_) return kArchiveError;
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
  if (!slot || !readHeadState(&journal.before)) return kArchiveError;
  journal.after = journal.before;
  if (!applyStoredDocument(*doc, *descriptor, &journal.after)) return kArchiveError;
  if (!writeJournal(journal) || !writeSlot(*slot, *descriptor) ||
      !writeHeadState(journal, journal.after)) {
    return undoStore(journal);
  }
  // A registration whose identity could not be written keeps its journal
  // open: the next start completes the identity from the archive's copy.
  const bool done = afterStore(*doc, *descriptor, journal.before);
  noteLastStored(LastDocumentRecord::of(*descriptor));
  // A close that fails leaves the journal to the next start, which tells a
  // done store from a failed one by the head state (and the record of a
  // failed one): a done store is completed once more, which changes
  // nothing.
  if (done) {
    closeJournal();
  } else {
    unsettled_ = true;
  }
  return 0;
}

bool FiscalStorage::writeJournal(const StoreJournal& journal) {
  const std::string record = journal.toBytes();
  // Whatever part of it reaches the card is zeroed by the close.
  journalUsed_ = std::max(journalUsed_, record.size());
  return writeAt(StoreJournal::kOffset, record);
}

bool FiscalStorage::writeHeadState(const StoreJournal& journal, const HeadState& state) {
  uint64_t offset = 0;
  size_t n = 0;
  // Outside the stretch the store changes, the card holds both states.
  if (!journal.changed(&offset, &n)) return true;
  return writeAt(offset, state.bytesAt(offset, n));
}

int FiscalStorage::undoStore(const StoreJournal& journal) {
  // Whatever of the head state reached the card (a short write, a failed
  // flush whose bytes stay) is put back before the journal goes.
  if (settleStore(journal, /*reached=*/false) && closeJournal()) return kArchiveError;
  // The card cannot be put right now (pulled, or failing): the register
  // notes the failed store itself, before it answers, so that the next
  // start undoes it whatever the card holds.
  unsettled_ = true;
  LastDocumentRecord record = lastStored_;
  record.failedNumber = journal.descriptor().number();
  record.failedSign = journal.descriptor().fiscalSign();
  noteLastStored(record);
  return kArchiveError;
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
bool FiscalStorage::afterStore(const BaseWorkDocument& doc, const DocDescriptor& descriptor,
                               const HeadState& before) {
  const Counters* snapshot = nullptr;
  bool identityWritten = true;
  if (const auto* registration = dynamic_cast<const FiscalizationDocument*>(&doc)) {
    identityStore().publish(registration->regData());
    identityWritten = writeRegData(board_, registration->regData());
    if (!identityWritten) FrStatus::raiseFlags(FrStatus::kDeviceDataError);
    snapshot = registration->regCounters();
  } else if (const auto* close = dynamic_cast<const CloseCycleDoc*>(&doc)) {
    snapshot = close->shiftCounters();
  } else if (const auto* archiveClose = dynamic_cast<const ArchiveCloseDoc*>(&doc)) {
    snapshot = archiveClose->regCounters();
  } else {
    return true;
  }
  // Entries an earlier append failed to write go before this one; while
  // they cannot be read, this one waits with them.
  if (catchUpCounterStore(before, descriptor.number() - 1)) {
    counterStore_.appendEntry(&descriptor, snapshot);
  }
  return identityWritten;
}

}  // namespace fr
