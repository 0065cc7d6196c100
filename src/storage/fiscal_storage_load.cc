// Reading documents back, the start-up status, and the counter store kept
// whole from the archive: rebuilt when it is missing, caught up when an
// append failed.
#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "config/identity_store.h"
#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/close_cycle_doc.h"
#include "documents/document_factory.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "fiscal/bytes.h"
#include "records/counters_tlv.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"

namespace fr {
namespace {

using L = ArchiveLayout;

// The walks over the archive for the counter store read descriptor slots in
// blocks of this many (64 KiB), and append entries this many at a time
// (470 KiB).
constexpr uint32_t kDescriptorBlock = 1024;
constexpr size_t kEntriesPerAppend = 1024;

// Calls visit(const TlvView&) for each element of a stored body after its
// type byte. False when an element runs past the end of the body; those
// before it have been visited.
template <typename Visit>
bool forEachBodyElement(std::string_view body, Visit visit) {
  std::string_view rest = body.substr(std::min<size_t>(1, body.size()));
  while (!rest.empty()) {
    TlvView element;
    if (!nextElement(&rest, &element)) return false;
    visit(element);
  }
  return true;
}

// The number of the newest registration, shift close or archive close of
// an archive with this head state: the newest of the first two kinds have
// their slots, and an archive close is the archive's last document.
uint32_t newestEntryNumber(const HeadState& state) {
  const DocDescriptor last = state.slot(L::kLastDocumentOffset);
  return std::max({state.slot(L::kLastShiftCloseOffset).number(),
                   state.slot(L::kLastFiscalizationOffset).number(),
                   last.type() == kArchiveCloseDoc ? last.number() : 0u});
}

}  // namespace

int FiscalStorage::loadDocument(uint32_t number, std::shared_ptr<BaseWorkDocument>* out) {
  DocDescriptor last;
  if (!readLastDescriptor(&last)) return kArchiveError;
  if (number > last.number()) return kNoSuchDocument;
  DocDescriptor fiscalization;
  uint32_t base = 0;
  if (!readFiscalizationDescriptor(&fiscalization) || !baseNumber(&base)) return kArchiveError;
  const auto slot = L::slotOffset(base, number);
  if (!slot) return kArchiveError;
  DocDescriptor descriptor = last;
  if (number != last.number() && !readSlot(*slot, &descriptor)) return kArchiveError;
  return loadDescribed(descriptor, fiscalization, out);
}

int FiscalStorage::loadDescribed(const DocDescriptor& descriptor,
                                 const DocDescriptor& fiscalization,
                                 std::shared_ptr<BaseWorkDocument>* out) {
  const uint32_t reg = descriptor.regDocNumber();
  if (reg == fiscalization.number()) return rebuild(descriptor, identityStore().regData(), out);

  // Made under an earlier registration: that registration's own document
  // carries the registration data of the time.
  uint32_t base = 0;
  DocDescriptor regDescriptor;
  if (reg == 0 || reg > descriptor.number() || !baseNumber(&base) || !L::slotOffset(base, reg) ||
      !readDescriptor(reg, &regDescriptor)) {
    return kArchiveError;
  }
  std::shared_ptr<BaseWorkDocument> registration;
  if (int code = rebuild(regDescriptor, nullptr, &registration); code != 0) return code;
  // Registration data are stored without their seal, which the signs of the
  // documents made under them cover: it is made again with the key.
  if (auto* r = dynamic_cast<FiscalizationDocument*>(registration.get())) {
    r->resealRegistration(identityStore().deviceKey());
  }
  if (descriptor.number() == reg && descriptor.type() == kFiscalizationDoc) {
    *out = registration;
    return 0;
  }
  return rebuild(descriptor, std::make_shared<const RegData>(registration->regData()), out);
}

int FiscalStorage::rebuild(const DocDescriptor& descriptor,
                           const std::shared_ptr<const RegData>& reg,
                           std::shared_ptr<BaseWorkDocument>* out) {
  Cashier cashier;
  cashier.number = descriptor.cashier();
  std::shared_ptr<BaseWorkDocument> doc =
      makeDocument(descriptor.type(), identityStore().modelData(), reg, cashier);
  if (doc == nullptr) return kArchiveError;
  doc->setDocNumber(descriptor.number());
  doc->setShiftNumber(descriptor.shiftNumber());
  doc->setRegDocNumber(descriptor.regDocNumber());
  doc->setDateTime(descriptor.dateTime());
  doc->setFiscalSign(descriptor.fiscalSign());
  if (int code = readBody(descriptor, doc.get()); code != 0) return code;
  *out = std::move(doc);
  return 0;
}

int FiscalStorage::readBody(const DocDescriptor& descriptor, BaseWorkDocument* doc) {
  std::string body;
  if (!readAt(descriptor.bodyOffset(), descriptor.bodyLength(), &body)) return kArchiveError;
  const bool whole = forEachBodyElement(body, [doc](const TlvView& element) {
    doc->setStoredTag(TlvTag(element.tag, std::string(element.value)));
  });
  return whole ? 0 : kArchiveError;
}

void FiscalStorage::loadStatus() {
  DocDescriptor open;
  if (readSlot(L::kLastShiftOpenOffset, &open)) {
    const uint16_t shift = open.shiftNumber();
    if (shift != 0) {
      FrStatus::setShiftNumber(shift);
      FrStatus::setOpenDocNumber(open.number());
      FrStatus::setOpenTime(open.dateTime());
      DocDescriptor close;
      if (readSlot(L::kLastShiftCloseOffset, &close)) {
        if (close.shiftNumber() < shift) {
          FrStatus::raiseFlags(FrStatus::kShiftOpen);
          FrStatus::setLastShiftDocNumber(0);
          FrStatus::setCloseTime(0);
          DocDescriptor last;
          if (readLastDescriptor(&last)) FrStatus::setLastShiftDocNumber(last.number());
        } else {
          FrStatus::clearFlags(FrStatus::kShiftOpen);
          FrStatus::setLastShiftDocNumber(close.number());
          FrStatus::setCloseTime(close.dateTime());
        }
      }
      Counters counters;
      if (readCounters(CounterSet::kShift, &counters)) {
        FrStatus::setReceiptNumber(static_cast<uint16_t>(counters.receiptsCount()));
        FrStatus::setCash(counters.cashInDrawer());
      }
    } else {
      // A new archive: the last closed shift is in the counter store.
      DocDescriptor closed;
      counterStore_.lastShiftClose(&closed);
      if (closed.shiftNumber() != 0) {
        FrStatus::setShiftNumber(closed.shiftNumber());
        FrStatus::setOpenDocNumber(closed.number());
        FrStatus::setOpenTime(closed.dateTime());
        FrStatus::setLastShiftDocNumber(closed.number());
        FrStatus::setCloseTime(closed.dateTime());
        FrStatus::clearFlags(FrStatus::kShiftOpen);
        Counters counters;
        if (readCounters(CounterSet::kSinceRegistration, &counters)) {
          FrStatus::setReceiptNumber(0);
          FrStatus::setCash(counters.cashInDrawer());
        }
      }
    }
  }
  // A shift the register opened on a card it no longer has is over: the
  // next one takes the number after it.
  if (lastStored_.shiftNumber > FrStatus::shiftNumber()) {
    FrStatus::setShiftNumber(lastStored_.shiftNumber);
    FrStatus::clearFlags(FrStatus::kShiftOpen);
  }
  DocDescriptor last;
  if (readLastDescriptor(&last)) {
    if (last.type() == kArchiveCloseDoc) {
      FrStatus::raiseFlags(FrStatus::kArchiveClosed);
    } else {
      FrStatus::clearFlags(FrStatus::kArchiveClosed);
    }
  }
}

bool FiscalStorage::rebuildCounterStore() {
  if (counterStore_.lockExists()) counterStore_.removeStore();
  const bool kept = counterStore_.exists();
  if (kept) {
    counterStore_.removeLock();
  } else if (!counterStore_.createLock()) {
    // Without a durable lock a rebuild cut short would pass for a whole store.
    return false;
  }
  // A new store lacks every entry of the archive; a kept one those whose
  // append failed. Until the lock is removed, a new store cut short is
  // rebuilt anyway.
  HeadState state;
  if (!readHeadState(&state) ||
      !catchUpCounterStore(state, state.slot(L::kLastDocumentOffset).number())) {
    return false;
  }
  if (!kept) counterStore_.removeLock();
  return true;
}

bool FiscalStorage::catchUpCounterStore(const HeadState& state, uint32_t last) {
  uint32_t base = 0;
  if (!baseNumber(&base)) return false;
  // Entries up to the base number are those of earlier cards.
  const uint64_t first = uint64_t{std::max(counterStore_.lastDocumentNumber(), base)} + 1;
  // Nothing is missing unless the archive has a newer entry's document
  // than the store: then no slot is read.
  if (newestEntryNumber(state) < first) return counterStore_.appendEntries("");
  return appendStoredEntries(first, last);
}

bool FiscalStorage::appendStoredEntries(uint64_t first, uint32_t last) {
  std::vector<DocDescriptor> wanted;
  std::string block;
  for (uint64_t n = first; n <= last; n += kDescriptorBlock) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(kDescriptorBlock, last - n + 1));
    if (!readSlots(static_cast<uint32_t>(n), count, &block)) return false;
    for (size_t at = 0; at < block.size(); at += DocDescriptor::kSize) {
      // Most documents are receipts: only the type byte is looked at.
      if (!CounterStore::keepsEntryOf(byteAt(block, at))) continue;
      wanted.emplace_back().fromBytes(std::string_view(block).substr(at, DocDescriptor::kSize));
    }
  }
  // The store may hold some of them already under a number that is not
  // theirs (a damaged entry): in number order, they are among its last
  // entries, and are known by their body's place in the archive. Two
  // registrations with the same data in the same second share their type,
  // date-time and fiscal sign, never their body.
  std::vector<DocDescriptor> held;
  if (!counterStore_.lastDescriptors(wanted.size(), &held)) return false;
  using Body = std::tuple<uint8_t, uint32_t, uint32_t, uint64_t, uint16_t, uint16_t>;
  auto bodyOf = [](const DocDescriptor& d) {
    return Body(d.type(), d.dateTime(), d.fiscalSign(), d.bodyOffset(), d.bodyLength(),
                d.bodyCrc());
  };
  std::set<uint32_t> heldNumbers;
  std::set<Body> heldDocuments;
  for (const DocDescriptor& h : held) {
    heldNumbers.insert(h.number());
    heldDocuments.insert(bodyOf(h));
  }
  auto isHeld = [&](const DocDescriptor& d) {
    return heldNumbers.count(d.number()) != 0 || heldDocuments.count(bodyOf(d)) != 0;
  };
  // Entries go to the store in batches, each with one write and one sync.
  std::string entries;
  std::string body;
  for (const DocDescriptor& descriptor : wanted) {
    if (isHeld(descriptor)) continue;
    if (!addStoredEntry(descriptor, &body, &entries)) return false;
    if (entries.size() >= kEntriesPerAppend * CounterStore::kEntrySize) {
      if (!counterStore_.appendEntries(entries)) return false;
      entries.clear();
    }
  }
  return counterStore_.appendEntries(entries);
}

// Only the snapshot is decoded, in place and as loading the document would
// decode it: the last element of its tag wins, and the body must hold whole
// elements.
bool FiscalStorage::addStoredEntry(const DocDescriptor& descriptor, std::string* body,
                                   std::string* entries) {
  if (!readAt(descriptor.bodyOffset(), descriptor.bodyLength(), body)) return false;
  const uint16_t snapshotTag =
      descriptor.type() == kShiftCloseDoc ? kTagShiftCounters : kTagRegistrationCounters;
  std::optional<Counters> snapshot;
  const bool whole = forEachBodyElement(*body, [&](const TlvView& element) {
    if (element.tag == snapshotTag) tlvToCounters(element, &snapshot.emplace());
  });
  if (!whole) return false;
  return CounterStore::addEntry(&descriptor, snapshot ? &*snapshot : nullptr, entries);
}

bool FiscalStorage::addRebuiltEntry(const DocDescriptor& descriptor, const BaseWorkDocument& doc,
                                    std::string* entries) {
  const Counters* snapshot = nullptr;
  if (const auto* registration = dynamic_cast<const FiscalizationDocument*>(&doc)) {
    snapshot = registration->regCounters();
  } else if (const auto* close = dynamic_cast<const CloseCycleDoc*>(&doc)) {
    snapshot = close->shiftCounters();
  } else if (const auto* archiveClose = dynamic_cast<const ArchiveCloseDoc*>(&doc)) {
    snapshot = archiveClose->regCounters();
  } else {
    return false;
  }
  return CounterStore::addEntry(&descriptor, snapshot, entries);
}

}  // namespace fr
