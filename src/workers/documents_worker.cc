#include "workers/documents_worker.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "config/identity_store.h"
#include "config/version.h"
#include "core/status.h"
#include "documents/document_factory.h"
#include "documents/document_type.h"
#include "fiscal/tlv.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"
#include "tables/cashier_header.h"

namespace fr {
namespace {

constexpr int kNotRecognised = 10;
constexpr int kNoDocumentMade = 3;
constexpr int kNoModelData = 13;
constexpr int kRightsMissing = 16;
constexpr int kMalformedElement = 22;
constexpr int kClockBehind = 23;
constexpr int kDocumentOpen = 28;
constexpr int kNoDocumentOpen = 29;
constexpr int kWrongDocumentType = 30;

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

bool mayOpen(uint8_t type, const Cashier& cashier) {
  for (const OpenRights& row : kOpenRights) {
    if (row.type == type) return (cashier.rights & row.anyOf) != 0;
  }
  return false;
}

// The one open document, shared by every worker object.
struct OpenDocumentSlot {
  std::mutex mutex;
  std::shared_ptr<BaseWorkDocument> document;
};

OpenDocumentSlot& slot() {
  static OpenDocumentSlot s;
  return s;
}

// Empties the slot; the caller holds its lock.
void dropLocked(OpenDocumentSlot& s) {
  s.document.reset();
  FrStatus::setOpenDocType(0);
}

}  // namespace

const DocumentsWorker::Command DocumentsWorker::kCommands[] = {
    {6, &DocumentsWorker::cancel, 0},                   // cancel the open document
    {7, &DocumentsWorker::addElement, 0},               // add one element
    {8, &DocumentsWorker::open, kFiscalizationDoc},     // open registration
    {17, &DocumentsWorker::open, kShiftOpenDoc},        // open shift open
    {19, &DocumentsWorker::open, kShiftCloseDoc},       // open shift close
    {21, &DocumentsWorker::open, kReceiptDoc},          // open receipt
    {24, &DocumentsWorker::open, kArchiveCloseDoc},     // open archive close
    {162, &DocumentsWorker::open, kCashDepositDoc},     // open cash deposit
    {164, &DocumentsWorker::open, kCashWithdrawalDoc},  // open cash withdrawal
    {176, &DocumentsWorker::state, 0},                  // open document state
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
  const int64_t latest = std::max<int64_t>(FrStatus::lastDocTime(), buildTime());
  return board_.now() < latest;
}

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
  return FrStatus::checkOperation(static_cast<FrStatus::Operation>(type), board_.now());
}

int DocumentsWorker::printChecked(std::string_view bytes) {
  if (bytes.empty()) return printer_.status();
  return printer_.print(bytes, true);
}

CoreApiResult DocumentsWorker::open(const CoreTransaction& t) {
  const CashierHeader header = readCashierHeader(t.payload());
  if (header.code != 0) return CoreApiResult(header.code);
  const uint8_t type = documentTypeOf(t.command());
  int code = checkOpen(type, header.cashier);
  if (code != 0) return CoreApiResult(code);
  code = printer_.status();
  if (code != 0) return CoreApiResult(code);

  const IdentityStore& identity = identityStore();
  std::shared_ptr<BaseWorkDocument> document =
      makeDocument(type, identity.modelData(), identity.regData(), header.cashier);
  if (!document) return CoreApiResult(kNoDocumentMade);
  code = document->applyOpenData(header.data);
  if (code != 0) return CoreApiResult(code);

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
  if (code != 0) dropLocked(s);
  return CoreApiResult(code);
}

CoreApiResult DocumentsWorker::cancel(const CoreTransaction&) {
  OpenDocumentSlot& s = slot();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.document) return CoreApiResult(kNoDocumentOpen);
    dropLocked(s);
  }
  const PrintForm notice(
      cp866("\nДОКУМЕНТ ОТМЕНЕН\n"),
      TextStyle::of(0, TextStyle::kCentre | TextStyle::kBold | TextStyle::kDoubleSize));
  printer_.print(notice.render(true), true);
  return CoreApiResult(0);
}

CoreApiResult DocumentsWorker::state(const CoreTransaction&) {
  OpenDocumentSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.document) return CoreApiResult(kNoDocumentOpen);
  return CoreApiResult(0, s.document->stateAnswer());
}

}  // namespace fr
