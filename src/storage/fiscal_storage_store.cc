// Storing a document: numbering, sealing, the body and its descriptor, and
// the counter updates of each document type.
//
// The last-document slot alone decides the next document's number and body
// offset, so it is written last and only when every step before it
// succeeded: a document whose store failed part-way is overwritten by the
// next store instead of being kept twice.
#include <algorithm>

#include "config/identity_memory.h"
#include "config/identity_store.h"
#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"

namespace fr {
namespace {

using L = ArchiveLayout;

// Money of a document as the kopecks the counters add up.
uint64_t kopecks(const Amount& amount) {
  return static_cast<uint64_t>(amount.rescaled(100).raw());
}

// The drawer after a receipt: money-in receipts add their cash payment,
// every other type takes it out, never below zero.
uint64_t drawerAfter(uint64_t drawer, const ReceiptDoc& receipt) {
  uint64_t cash = kopecks(receipt.cash());
  if (receipt.isMoneyIn()) return drawer + cash;
  return drawer > cash ? drawer - cash : 0;
}

// Block t of a receipt's operation type, with the receipt's totals added.
template <typename Block>
void addReceiptTotals(const ReceiptDoc& receipt, Block* block) {
  block->setCount(block->count() + 1);
  block->setTotal(block->total() + kopecks(receipt.total()));
  block->setCash(block->cash() + kopecks(receipt.cash()));
  block->setNonCash(block->nonCash() + kopecks(receipt.electronic()));
}

// Only the four operation types with counter blocks move blocks and
// section sums; the others count as receipts and move the drawer only.
bool hasCounterBlock(const ReceiptDoc& receipt) {
  return receipt.operationType() < kOperationTypes;
}

}  // namespace

int FiscalStorage::storeDocument(const std::shared_ptr<BaseWorkDocument>& doc) {
  if (doc == nullptr || !doc->canStore() || !isWorkDocumentType(doc->type())) return kNotStorable;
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
  bool ok = slot && writeSlot(*slot, *descriptor);
  ok = ok && updateForType(*doc, *descriptor);
  ok = ok && writeSlot(L::kLastDocumentOffset, *descriptor);
  return ok ? 0 : kArchiveError;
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

bool FiscalStorage::updateForType(BaseWorkDocument& doc, const DocDescriptor& descriptor) {
  if (const auto* registration = dynamic_cast<const FiscalizationDocument*>(&doc)) {
    return registrationUpdate(*registration, descriptor);
  }
  if (const auto* close = dynamic_cast<const CloseCycleDoc*>(&doc)) {
    if (!writeSlot(L::kLastShiftCloseOffset, descriptor)) return false;
    // The store is a log beside the archive: a failed append is mended by
    // the next rebuild, not by refusing the document.
    counterStore_.appendEntry(&descriptor, close->shiftCounters());
    return true;
  }
  if (const auto* archiveClose = dynamic_cast<const ArchiveCloseDoc*>(&doc)) {
    counterStore_.appendEntry(&descriptor, archiveClose->regCounters());
    return true;
  }
  if (const auto* cash = dynamic_cast<const CashCtrlDocument*>(&doc)) return cashUpdate(*cash);
  if (const auto* receipt = dynamic_cast<const ReceiptDoc*>(&doc)) return receiptUpdate(*receipt);
  return doc.type() == kShiftOpenDoc && shiftOpenUpdate(doc, descriptor);
}

// The registration's slot and identity copies first; only once they are
// written do its count, history, counter reset and identity write follow.
bool FiscalStorage::registrationUpdate(const FiscalizationDocument& doc,
                                       const DocDescriptor& descriptor) {
  uint8_t count = 0;
  // The history has room for 50 registrations; a further one would run
  // into the section sums.
  if (!readU8(L::kRegistrationCountOffset, &count) || count >= L::kRegistrationHistorySize) {
    return false;
  }
  if (!writeSlot(L::kLastFiscalizationOffset, descriptor) ||
      !writeAt(L::kModelDataOffset, doc.modelData().bytes()) ||
      !writeAt(L::kRegDataOffset, doc.regData().bytes())) {
    return false;
  }
  if (!writeAt(L::kRegistrationCountOffset, std::string(1, static_cast<char>(count + 1))) ||
      !writeU32(L::kRegistrationHistoryOffset + 4 * uint64_t{count}, descriptor.number()) ||
      !resetCounters(CounterSet::kSinceRegistration, 0)) {
    return false;
  }
  identityStore().publish(doc.regData());
  if (!writeRegData(board_, doc.regData())) FrStatus::raiseFlags(FrStatus::kDeviceDataError);
  counterStore_.appendEntry(&descriptor, doc.regCounters());
  return true;
}

// A new shift: its slot, fresh shift counters keeping the drawer, one more
// shift since registration, the shift number in the gross counters, and
// zero section sums.
bool FiscalStorage::shiftOpenUpdate(const BaseWorkDocument& doc, const DocDescriptor& descriptor) {
  uint16_t shifts = 0;
  return writeSlot(L::kLastShiftOpenOffset, descriptor) &&
         resetCounters(CounterSet::kShift, doc.shiftNumber()) &&
         readU16(L::kRegistrationCountersOffset, &shifts) &&
         writeU16(L::kRegistrationCountersOffset, static_cast<uint16_t>(shifts + 1)) &&
         writeU16(L::kGrossCountersOffset, doc.shiftNumber()) &&
         writeAt(L::kSectionCountersOffset,
                 std::string(L::kSectionCounterRecords * SectionCounters::kSize, '\0'));
}

bool FiscalStorage::cashUpdate(const CashCtrlDocument& doc) {
  const bool deposit = doc.isDeposit();
  uint64_t amount = kopecks(doc.amount());
  for (CounterSet which : {CounterSet::kShift, CounterSet::kSinceRegistration}) {
    Counters c;
    if (!readCounters(which, &c)) return false;
    if (deposit) {
      c.setDepositsCount(static_cast<uint16_t>(c.depositsCount() + 1));
      c.setDepositsSum(c.depositsSum() + amount);
      c.setCashInDrawer(c.cashInDrawer() + amount);
    } else {
      // No more can leave the drawer than is in it; the lowered amount is
      // the one every later record takes.
      amount = std::min(amount, c.cashInDrawer());
      c.setWithdrawalsCount(static_cast<uint16_t>(c.withdrawalsCount() + 1));
      c.setWithdrawalsSum(c.withdrawalsSum() + amount);
      c.setCashInDrawer(c.cashInDrawer() - amount);
    }
    if (!writeCounters(which, c)) return false;
  }
  GrossCounters gross;
  if (!readGrossCounters(&gross)) return false;
  if (deposit) {
    gross.setDepositsCount(static_cast<uint16_t>(gross.depositsCount() + 1));
    gross.setDepositsSum(gross.depositsSum() + amount);
  } else {
    gross.setWithdrawalsCount(static_cast<uint16_t>(gross.withdrawalsCount() + 1));
    gross.setWithdrawalsSum(gross.withdrawalsSum() + amount);
  }
  return writeGrossCounters(gross);
}

bool FiscalStorage::receiptUpdate(const ReceiptDoc& receipt) {
  const int t = receipt.operationType();
  for (CounterSet which : {CounterSet::kShift, CounterSet::kSinceRegistration}) {
    Counters c;
    if (!readCounters(which, &c)) return false;
    c.setReceiptsCount(c.receiptsCount() + 1);
    c.setCashInDrawer(drawerAfter(c.cashInDrawer(), receipt));
    if (hasCounterBlock(receipt)) {
      OperationCounters& block = c.block(t);
      addReceiptTotals(receipt, &block);
      for (const auto& [code, sum] : receipt.taxSums()) {
        block.setTax(code, block.tax(code) + kopecks(sum));
      }
    }
    if (!writeCounters(which, c)) return false;
  }
  GrossCounters gross;
  if (!readGrossCounters(&gross)) return false;
  gross.setReceiptsCount(gross.receiptsCount() + 1);
  if (hasCounterBlock(receipt)) addReceiptTotals(receipt, &gross.block(t));
  if (!writeGrossCounters(gross)) return false;
  if (!hasCounterBlock(receipt)) return true;

  // Section sums are a report aid: a record that cannot be read is left
  // as it is without failing the receipt.
  const uint64_t offset = L::kSectionCountersOffset + uint64_t(t) * SectionCounters::kSize;
  std::string bytes;
  SectionCounters sections;
  if (!readAt(offset, SectionCounters::kSize, &bytes) || !sections.fromBytes(bytes)) return true;
  for (const auto& [section, sum] : receipt.sectionSums()) {
    sections.setSum(section, sections.sum(section) + kopecks(sum));
  }
  return writeAt(offset, sections.toBytes());
}

}  // namespace fr
