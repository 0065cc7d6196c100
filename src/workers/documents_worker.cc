#include "workers/documents_worker.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "config/identity_store.h"
#include "config/version.h"
#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/document_factory.h"
#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "fiscal/bytes.h"
#include "fiscal/tlv.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"
#include "storage/fiscal_storage.h"
#include "tables/cashier_header.h"

namespace fr {
namespace {

constexpr int kNotRecognised = 10;
constexpr int kArchiveMissing = 5;
constexpr int kNoDocumentMade = 3;
constexpr int kNoModelData = 13;
constexpr int kRightsMissing = 16;
constexpr int kMalformedElement = 22;
constexpr int kClockBehind = 23;
constexpr int kDocumentOpen = 28;
constexpr int kNoDocumentOpen = 29;
constexpr int kWrongDocumentType = 30;

// The last document number before any and after the last possible one: a
// preview has no counters to show for either.
constexpr uint32_t kNoDocumentNumber = 0;
// The number following this one would wrap round to 0.
constexpr uint32_t kNoNumberAfter = 0xFFFFFFFF;

// Cashier rights that let a cashier open a document: any one bit will do.
struct OpenRights {
  uint8_t type;
  uint16_t anyOf;
};
constexpr OpenRights kOpenRights[] = {
    {kFiscalizationDoc, 0x0008},
    {kShiftCloseDoc, 0x0001 | 0x0002 | 0x0010},
    {kReceiptDoc, 0x0001 | 0x0010},
    {kArchiveCloseDoc, 0x0008},
    {kCashDepositDoc, 0x0001 | 0x0002 | 0x0010},
    {kCashWithdrawalDoc, 0x0001 | 0x0002 | 0x0010},
    {kShiftOpenDoc, 0x0001 | 0x0002 | 0x0010},
};

// Rights 0x0002 alone open a shift (0x0002 & 0x0013 is not 0) but not a receipt (0x0002 & 0x0011
// is 0). A type without a row is refused.
bool mayOpen(uint8_t type, const Cashier& cashier) {
  for (const OpenRights& row : kOpenRights) {
    if (row.type == type) return (cashier.rights & row.anyOf) != 0;
  }
  return false;
}

// The one open document, shared by every worker object.
struct OpenDocumentSlot {
  std::mutex mutex;
  // Shared ownership lets open go on printing from its own pointer after the lock is released.
  std::shared_ptr<BaseWorkDocument> document;
};

OpenDocumentSlot& slot() {
  // Built on first use; the language makes that initialisation thread-safe.
  static OpenDocumentSlot s;
  return s;
}

// Empties the slot; the caller holds its lock.
void dropLocked(OpenDocumentSlot& s) {
  s.document.reset();
  // The status mirrors the slot, so both are cleared together under the lock.
  FrStatus::setOpenDocType(0);
}

// The answer of a prepareClose that named a missing tag.
CoreApiResult missingTagAnswer(uint16_t tag) {
  std::string data;
  putFixed16(&data, tag);
  // The answer's data names the tag, so that the host knows which element to supply.
  return CoreApiResult(kMissingItem, data);
}

void addToDrawer(uint64_t cash) {
  FrStatus::setCash(FrStatus::cash() + cash);
}

void takeFromDrawer(uint64_t cash) {
  const uint64_t drawer = FrStatus::cash();
  // The amounts are unsigned, so the result stops at 0 instead of wrapping: taking 700 from a
  // drawer of 500 leaves 0.
  FrStatus::setCash(drawer > cash ? drawer - cash : 0);
}

}  // namespace

// Open and close each serve several document types through one handler; the third field tells them
// apart and is 0 where the command has no type of its own.
const DocumentsWorker::Command DocumentsWorker::kCommands[] = {
    {6, &DocumentsWorker::cancel, 0},                    // cancel the open document
    {7, &DocumentsWorker::addElement, 0},                // add one element
    {8, &DocumentsWorker::open, kFiscalizationDoc},      // open registration
    {9, &DocumentsWorker::close, kFiscalizationDoc},     // close registration
    {17, &DocumentsWorker::open, kShiftOpenDoc},         // open shift open
    {18, &DocumentsWorker::close, kShiftOpenDoc},        // close shift open
    {19, &DocumentsWorker::open, kShiftCloseDoc},        // open shift close
    {20, &DocumentsWorker::close, kShiftCloseDoc},       // close shift close
    {21, &DocumentsWorker::open, kReceiptDoc},           // open receipt
    {22, &DocumentsWorker::close, kReceiptDoc},          // close receipt
    {24, &DocumentsWorker::open, kArchiveCloseDoc},      // open archive close
    {25, &DocumentsWorker::close, kArchiveCloseDoc},     // close archive close
    {32, &DocumentsWorker::preview, 0},                  // registration preview
    {162, &DocumentsWorker::open, kCashDepositDoc},      // open cash deposit
    {163, &DocumentsWorker::close, kCashDepositDoc},     // close cash deposit
    {164, &DocumentsWorker::open, kCashWithdrawalDoc},   // open cash withdrawal
    {165, &DocumentsWorker::close, kCashWithdrawalDoc},  // close cash withdrawal
    {176, &DocumentsWorker::state, 0},                   // open document state
};

CoreApiResult DocumentsWorker::execute(const CoreTransaction& t) {
  for (const Command& c : kCommands) {
    if (c.code == t.command()) return (this->*(c.handler))(t);
  }
  return CoreApiResult(kNotRecognised);
}

uint8_t DocumentsWorker::documentTypeOf(uint8_t code) {
  for (const Command& c : kCommands) {
    if (c.code == code) return c.type;
  }
  return 0;
}

void DocumentsWorker::resetOpenDocument() {
  OpenDocumentSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  dropLocked(s);
}

bool DocumentsWorker::clockBehind() {
  int64_t latest = std::max<int64_t>(FrStatus::lastDocTime(), buildTime());
  // The register's record of its last document knows it also on a card
  // that does not hold it.
  if (storage_ != nullptr) latest = std::max<int64_t>(latest, storage_->lastStored().dateTime);
  return board_.now() < latest;
}

// The first failing check decides the answer: a cashier without rights who tries to open while
// another document is open gets 28, not 16.
int DocumentsWorker::checkOpen(uint8_t type, const Cashier& cashier) {
  if (!isWorkDocumentType(type)) return kWrongDocumentType;
  if (!identityStore().modelData()->isValid()) return kNoModelData;
  if (clockBehind()) return kClockBehind;
  {
    OpenDocumentSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.document) return kDocumentOpen;
  }
  if (!mayOpen(type, cashier)) return kRightsMissing;
  // The document type is used directly as the operation number, so the two numberings have to
  // agree.
  return FrStatus::checkOperation(static_cast<FrStatus::Operation>(type), board_.now());
}

int DocumentsWorker::printChecked(std::string_view bytes) {
  // Even with nothing to print the printer is asked for its state, so a fault still fails an
  // element that produces no text.
  if (bytes.empty()) return printer_.status();
  return printer_.print(bytes, true);
}

// The print result is ignored: the callers have already stored the document, or are only showing a
// preview, and have nothing to undo.
void DocumentsWorker::printIfAny(std::string_view bytes) {
  if (!bytes.empty()) printer_.print(bytes, true);
}

void DocumentsWorker::fillArchiveId(BaseWorkDocument& document) {
  // An id already present is kept; without storage the field stays 0.
  if (document.regData().archiveId() != 0 || storage_ == nullptr) return;
  document.mutableRegData().setArchiveId(storage_->archiveId());
}

CoreApiResult DocumentsWorker::open(const CoreTransaction& t) {
  const CashierHeader header = readCashierHeader(t.payload());
  if (header.code != 0) return CoreApiResult(header.code);
  const uint8_t type = documentTypeOf(t.command());
  int code = checkOpen(type, header.cashier);
  if (code != 0) return CoreApiResult(code);
  // The printer is checked before the document is built, so a fault here leaves the slot
  // untouched.
  code = printer_.status();
  if (code != 0) return CoreApiResult(code);

  const IdentityStore& identity = identityStore();
  std::shared_ptr<BaseWorkDocument> document =
      makeDocument(type, identity.modelData(), identity.regData(), header.cashier);
  if (!document) return CoreApiResult(kNoDocumentMade);
  // What followed the cashier header is the document's opening data. A refusal here comes before
  // the slot is filled, so there is nothing to drop.
  code = document->applyOpenData(header.data);
  if (code != 0) return CoreApiResult(code);

  // The document enters the slot before its opening block is printed, and the lock is not held
  // during that printing. The failure path below therefore takes the lock again to empty the slot.
  OpenDocumentSlot& s = slot();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.document = document;
    FrStatus::setOpenDocType(type);
  }
  const std::string opening = document->printOpening();
  if (opening.empty()) return CoreApiResult(0);
  code = printer_.print(opening, true);
  if (code != 0) {
    // A document whose opening block did not reach the paper is not kept.
    std::lock_guard<std::mutex> lock(s.mutex);
    dropLocked(s);
  }
  return CoreApiResult(code);
}

CoreApiResult DocumentsWorker::addElement(const CoreTransaction& t) {
  OpenDocumentSlot& s = slot();
  // Held through the printing as well, so elements reach the paper in the order in which they were
  // added.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.document) return CoreApiResult(kNoDocumentOpen);
  // Anything but exactly one element is refused like an element the document
  // does not take: the document is dropped.
  TlvTag element;
  if (!element.parse(t.payload()) || !element.isValid()) {
    dropLocked(s);
    return CoreApiResult(kMalformedElement);
  }
  std::string printOut;
  int code = s.document->addTag(element, &printOut);
  if (code == 0) code = printChecked(printOut);
  // A printer failure comes after the document took the element, so paper and document would
  // differ; dropping the whole document avoids that.
  if (code != 0) dropLocked(s);
  return CoreApiResult(code);
}

CoreApiResult DocumentsWorker::close(const CoreTransaction& t) {
  std::shared_ptr<BaseWorkDocument> stored;
  {
    OpenDocumentSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.document) return CoreApiResult(kNoDocumentOpen);
    BaseWorkDocument& document = *s.document;
    // A close for another type leaves the document open, and the matching close can still follow.
    if (document.type() != documentTypeOf(t.command())) return CoreApiResult(kWrongDocumentType);
    if (clockBehind()) return CoreApiResult(kClockBehind);
    if (int code = printer_.status(); code != 0) {
      // Of the refusals in this method only the printer fault discards the document; the others
      // leave it in the slot.
      dropLocked(s);
      return CoreApiResult(code);
    }
    // Has to come before prepareClose, so that the document is prepared with its archive id in
    // place.
    fillArchiveId(document);
    uint16_t missingTag = 0;
    const int code = document.prepareClose(static_cast<uint32_t>(board_.now()),
                                           identityStore().deviceKey(), t.payload(), &missingTag);
    // The document stays open, so the host can add the missing element and send the close again.
    if (code == kMissingItem) return missingTagAnswer(missingTag);
    if (code != 0) return CoreApiResult(code);
    // Without a card there is no archive to store it in (the open checks
    // already refuse documents then).
    if (storage_ == nullptr) return CoreApiResult(kArchiveMissing);
    // A storage error also keeps the document in the slot, and the close can be repeated.
    if (int storeCode = storage_->storeDocument(s.document); storeCode != 0) {
      return CoreApiResult(storeCode);
    }
    // Moving the pointer out empties the slot while the lock is still held, so a second close
    // finds no document and cannot store it twice.
    stored = std::move(s.document);
  }
  // From here the document is in the archive, and the answer is 0 whatever happens to the
  // printing.
  finishStored(*stored);
  return CoreApiResult(0, stored->closeAnswer());
}

CoreApiResult DocumentsWorker::cancel(const CoreTransaction&) {
  OpenDocumentSlot& s = slot();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.document) return CoreApiResult(kNoDocumentOpen);
    // Nothing was stored, so emptying the slot is the whole cancellation. The notice is printed
    // after the lock is released, and a failure to print it does not change the answer.
    dropLocked(s);
  }
  const PrintForm notice(
      cp866("\nДОКУМЕНТ ОТМЕНЕН\n"),
      TextStyle::of(0, TextStyle::kCentre | TextStyle::kBold | TextStyle::kDoubleSize));
  printer_.print(notice.render(true), true);
  return CoreApiResult(0);
}

CoreApiResult DocumentsWorker::preview(const CoreTransaction& t) {
  OpenDocumentSlot& s = slot();
  // Held to the end, so the open document cannot change, close or be cancelled while its preview
  // prints.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.document) return CoreApiResult(kNoDocumentOpen);
  if (s.document->type() != kFiscalizationDoc) return CoreApiResult(kWrongDocumentType);
  if (clockBehind()) return CoreApiResult(kClockBehind);

  // The preview works on a copy: the open document stays as it is.
  const std::unique_ptr<BaseWorkDocument> copy = s.document->clone();
  auto* registration = dynamic_cast<FiscalizationDocument*>(copy.get());
  if (registration == nullptr) return CoreApiResult(kWrongDocumentType);
  fillArchiveId(*registration);
  uint16_t missingTag = 0;
  const int code = registration->prepareClose(
      static_cast<uint32_t>(board_.now()), identityStore().deviceKey(), t.payload(), &missingTag);
  // The close payload is checked as in a real close, so a preview can also tell the host which
  // element is still missing.
  if (code == kMissingItem) return missingTagAnswer(missingTag);
  if (code != 0) return CoreApiResult(code);

  const uint32_t last = FrStatus::lastDocNumber();
  Counters counters;
  // The counters are optional: with no earlier document, no number left, no storage or a failed
  // read, the preview goes on without setting them.
  if (last != kNoDocumentNumber && last != kNoNumberAfter && storage_ != nullptr &&
      storage_->readCounters(FiscalStorage::CounterSet::kSinceRegistration, &counters)) {
    registration->setRegCounters(counters);
  }
  // Numbered as the next document, but sealed without the key: the sign
  // printed is not the one the stored document will carry.
  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
  // With 41 as the last number, both number arguments are 42. The descriptor and body are left
  // unused, since a preview stores nothing and no status field changes.
  registration->seal(last + 1, last + 1, std::string(), 0, &descriptor, &body);

  printer_.print(registration->printReportHeader(), true);
  const PrintForm notice(cp866("ПРЕДВАРИТЕЛЬНАЯ ПЕЧАТЬ\n"),
                         TextStyle::of(2, TextStyle::kCentre | TextStyle::kBold));
  printer_.print(notice.render(false), true);
  printIfAny(registration->printCountersBlock());
  printer_.print(registration->printClosing(true), true);
  return CoreApiResult(0);
}

CoreApiResult DocumentsWorker::state(const CoreTransaction&) {
  OpenDocumentSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.document) return CoreApiResult(kNoDocumentOpen);
  return CoreApiResult(0, s.document->stateAnswer());
}

// One row per document type, so finishStored runs at most one of these updates for a document.
const DocumentsWorker::StoredRow DocumentsWorker::kStoredUpdates[] = {
    {kFiscalizationDoc, &DocumentsWorker::registrationStored},
    {kShiftOpenDoc, &DocumentsWorker::shiftOpenStored},
    {kShiftCloseDoc, &DocumentsWorker::shiftCloseStored},
    {kReceiptDoc, &DocumentsWorker::receiptStored},
    {kArchiveCloseDoc, &DocumentsWorker::archiveCloseStored},
    {kCashDepositDoc, &DocumentsWorker::depositStored},
    {kCashWithdrawalDoc, &DocumentsWorker::withdrawalStored},
};

// Runs without the slot's lock, on a document that has already left the slot. The type's own
// update goes first because it may print a report header and counters, which belong above the
// closing block printed last.
void DocumentsWorker::finishStored(const BaseWorkDocument& document) {
  for (const StoredRow& row : kStoredUpdates) {
    if (row.type == document.type()) (this->*(row.update))(document);
  }
  FrStatus::setLastDocNumber(document.docNumber());
  FrStatus::setLastDocTime(document.dateTime());
  FrStatus::setShiftNumber(document.shiftNumber());
  FrStatus::setOpenDocType(0);
  // Read after the document was stored, so the figure already accounts for it.
  FrStatus::setFreeCapacity(storage_ != nullptr ? storage_->freeCapacity() : 0);
  printIfAny(document.printClosing(true));
}

void DocumentsWorker::registrationStored(const BaseWorkDocument& document) {
  FrStatus::raiseFlags(FrStatus::kRegistered);
  FrStatus::setRegistrationCount(storage_ != nullptr ? storage_->registrationCount() : 0);
  // The status above is updated whatever the object's class; only the report printing needs the
  // concrete type.
  if (auto* registration = dynamic_cast<const FiscalizationDocument*>(&document)) {
    printIfAny(registration->printReportHeader());
    printIfAny(registration->printCountersBlock());
  }
}

void DocumentsWorker::shiftOpenStored(const BaseWorkDocument& document) {
  FrStatus::raiseFlags(FrStatus::kShiftOpen);
  // Receipts are counted within a shift, so the number starts again from 0; receiptStored then
  // copies it from each stored receipt.
  FrStatus::setReceiptNumber(0);
  FrStatus::setOpenDocNumber(document.docNumber());
  FrStatus::setOpenTime(document.dateTime());
  FrStatus::setLastShiftDocNumber(document.docNumber());
  // A close time of 0 goes with a shift that is still open; shiftCloseStored fills it in.
  FrStatus::setCloseTime(0);
}

void DocumentsWorker::shiftCloseStored(const BaseWorkDocument& document) {
  // Only the flag, the last document and the close time change; the receipt number and open time
  // keep their values until the next shift opens.
  FrStatus::clearFlags(FrStatus::kShiftOpen);
  FrStatus::setLastShiftDocNumber(document.docNumber());
  FrStatus::setCloseTime(document.dateTime());
  if (auto* close = dynamic_cast<const CloseCycleDoc*>(&document)) {
    printIfAny(close->printCountersBlock());
  }
}

void DocumentsWorker::receiptStored(const BaseWorkDocument& document) {
  FrStatus::setLastShiftDocNumber(document.docNumber());
  auto* receipt = dynamic_cast<const ReceiptDoc*>(&document);
  if (receipt == nullptr) return;
  // The archive's rule: money-in receipts bring their cash payment, every
  // other operation type takes it out.
  if (receipt->isMoneyIn()) {
    // Only the cash part of the payment moves the drawer, counted in kopecks.
    addToDrawer(receipt->cash().toKopecks());
  } else {
    takeFromDrawer(receipt->cash().toKopecks());
  }
  FrStatus::setReceiptNumber(receipt->receiptNumber());
}

void DocumentsWorker::archiveCloseStored(const BaseWorkDocument& document) {
  // Unlike the shift, receipt and cash updates, this one and registrationStored leave the last
  // shift document number alone.
  FrStatus::raiseFlags(FrStatus::kArchiveClosed);
  if (auto* close = dynamic_cast<const ArchiveCloseDoc*>(&document)) {
    printIfAny(close->printCountersBlock());
  }
}

void DocumentsWorker::depositStored(const BaseWorkDocument& document) {
  if (auto* deposit = dynamic_cast<const CashCtrlDocument*>(&document)) {
    // A deposit of 150.00 raises the drawer figure by 15000 kopecks.
    addToDrawer(deposit->amount().toKopecks());
  }
  FrStatus::setLastShiftDocNumber(document.docNumber());
}

void DocumentsWorker::withdrawalStored(const BaseWorkDocument& document) {
  if (auto* withdrawal = dynamic_cast<const CashCtrlDocument*>(&document)) {
    // A withdrawal larger than the recorded cash leaves the drawer at 0.
    takeFromDrawer(withdrawal->amount().toKopecks());
  }
  FrStatus::setLastShiftDocNumber(document.docNumber());
}

}  // namespace fr
