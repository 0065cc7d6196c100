/*
 * Turns one stored document into the head state that follows it, purely in memory; writing the
 * result to the archive is left to the caller. applyStoredDocument works on a copy of the state,
 * picks one update by the document's class or type, then points the last-document slot at the new
 * descriptor. The updates read a record out of the byte block, change it and put it back: the
 * getters return copies, so a change counts only once its setter has run.
 */
#include "storage/head_state.h"

#include <algorithm>

#include "documents/cash_ctrl_document.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "fiscal/bytes.h"

namespace fr {
namespace {

using L = ArchiveLayout;

// The drawer after a receipt: money-in receipts add their cash payment,
// every other type takes it out, never below zero.
uint64_t drawerAfter(uint64_t drawer, const ReceiptDoc& receipt) {
  uint64_t cash = receipt.cash().toKopecks();
  if (receipt.isMoneyIn()) return drawer + cash;
  // Compared before subtracting because the amounts are unsigned: 700 paid out of a drawer of 500
  // gives 0 instead of wrapping to a huge sum.
  return drawer > cash ? drawer - cash : 0;
}

// Block t of a receipt's operation type, with the receipt's totals added.
template <typename Block>
void addReceiptTotals(const ReceiptDoc& receipt, Block* block) {
  // Serves the shift and registration blocks as well as the gross ones. It changes the caller's
  // copy, which the caller must still store.
  block->setCount(block->count() + 1);
  block->setTotal(block->total() + receipt.total().toKopecks());
  block->setCash(block->cash() + receipt.cash().toKopecks());
  block->setNonCash(block->nonCash() + receipt.electronic().toKopecks());
}

// Keeps the drawer cash, zeroes the rest and puts value in bytes 0–1.
void resetCounters(HeadState* state, uint64_t offset, uint16_t value) {
  Counters fresh;
  // The drawer has to be read before setCounters overwrites the record it comes from.
  fresh.setCashInDrawer(state->counters(offset).cashInDrawer());
  fresh.setShiftNumber(value);
  state->setCounters(offset, fresh);
}

bool registrationUpdate(const FiscalizationDocument& doc, const DocDescriptor& descriptor,
                        HeadState* state) {
  const uint8_t count = state->registrationCount();
  // The history has room for 50 registrations; a further one would run
  // into the section sums.
  if (count >= L::kRegistrationHistorySize) return false;
  state->setSlot(L::kLastFiscalizationOffset, descriptor);
  state->setBytes(L::kModelDataOffset, doc.modelData().bytes());
  state->setBytes(L::kRegDataOffset, doc.regData().bytes());
  // The old count is also the zero-based index of the new history entry. With two registrations
  // stored, the third goes 8 bytes into the history and the count becomes 3.
  state->setBytes(L::kRegistrationCountOffset, std::string(1, static_cast<char>(count + 1)));
  std::string number;
  putFixed32(&number, descriptor.number());
  state->setBytes(L::kRegistrationHistoryOffset + 4 * uint64_t{count}, number);
  // The shift count restarts at 0 here and shiftOpenUpdate raises it; the cash in the drawer
  // outlives the new registration.
  resetCounters(state, L::kRegistrationCountersOffset, 0);
  return true;
}

// A new shift: fresh shift counters keeping the drawer, one more shift since
// registration, the shift number in the gross counters, zero section sums.
void shiftOpenUpdate(const BaseWorkDocument& doc, const DocDescriptor& descriptor,
                     HeadState* state) {
  state->setSlot(L::kLastShiftOpenOffset, descriptor);
  resetCounters(state, L::kShiftCountersOffset, doc.shiftNumber());
  // This field counts shifts instead of taking the document's number: if shift 41 is the first one
  // opened after a registration, the shift counters and gross counters get 41 and this record gets
  // 1.
  Counters sinceRegistration = state->counters(L::kRegistrationCountersOffset);
  sinceRegistration.setShiftNumber(static_cast<uint16_t>(sinceRegistration.shiftNumber() + 1));
  state->setCounters(L::kRegistrationCountersOffset, sinceRegistration);
  GrossCounters gross = state->gross();
  gross.setShiftNumber(doc.shiftNumber());
  state->setGross(gross);
  for (int t = 0; t < L::kSectionCounterRecords; ++t) state->setSections(t, SectionCounters());
}

void cashUpdate(const CashCtrlDocument& doc, HeadState* state) {
  const bool deposit = doc.isDeposit();
  // Declared outside the loop so that a cut made for the shift record carries over. Withdrawing
  // 900 when both drawers hold 700 books 700 in the shift, registration and gross records and
  // leaves both drawers at 0.
  uint64_t amount = doc.amount().toKopecks();
  for (uint64_t offset : {L::kShiftCountersOffset, L::kRegistrationCountersOffset}) {
    Counters c = state->counters(offset);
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
    state->setCounters(offset, c);
  }
  GrossCounters gross = state->gross();
  if (deposit) {
    gross.setDepositsCount(static_cast<uint16_t>(gross.depositsCount() + 1));
    gross.setDepositsSum(gross.depositsSum() + amount);
  } else {
    gross.setWithdrawalsCount(static_cast<uint16_t>(gross.withdrawalsCount() + 1));
    gross.setWithdrawalsSum(gross.withdrawalsSum() + amount);
  }
  state->setGross(gross);
}

// Only the four operation types with counter blocks move blocks and
// section sums; the others count as receipts and move the drawer only.
void receiptUpdate(const ReceiptDoc& receipt, const std::map<int, Amount>& sectionSums,
                   HeadState* state) {
  const int t = receipt.operationType();
  const bool hasBlock = t < kOperationTypes;
  for (uint64_t offset : {L::kShiftCountersOffset, L::kRegistrationCountersOffset}) {
    Counters c = state->counters(offset);
    c.setReceiptsCount(c.receiptsCount() + 1);
    c.setCashInDrawer(drawerAfter(c.cashInDrawer(), receipt));
    if (hasBlock) {
      // A reference into c, so the totals and taxes added below are saved by the setCounters that
      // ends the pass.
      OperationCounters& block = c.block(t);
      addReceiptTotals(receipt, &block);
      for (const auto& [code, sum] : receipt.taxSums()) {
        block.setTax(code, block.tax(code) + sum.toKopecks());
      }
    }
    state->setCounters(offset, c);
  }
  GrossCounters gross = state->gross();
  gross.setReceiptsCount(gross.receiptsCount() + 1);
  // The gross block takes the totals only; the tax sums are kept just in the two records above.
  if (hasBlock) addReceiptTotals(receipt, &gross.block(t));
  state->setGross(gross);
  // Past this point t selects a section record, and sections() computes its offset without
  // checking the range.
  if (!hasBlock) return;
  SectionCounters sections = state->sections(t);
  // Sums add up over the shift; sections the receipt does not name keep what they had.
  for (const auto& [section, sum] : sectionSums) {
    sections.setSum(section, sections.sum(section) + sum.toKopecks());
  }
  state->setSections(t, sections);
}

}  // namespace

bool HeadState::fromBytes(std::string_view bytes) {
  // The accessors rely on the block being exactly kSize long, so another length is refused and the
  // old content stays.
  if (bytes.size() != kSize) return false;
  bytes_.assign(bytes);
  return true;
}

DocDescriptor HeadState::slot(uint64_t offset) const {
  DocDescriptor out;
  out.fromBytes(bytesAt(offset, DocDescriptor::kSize));
  return out;
}

void HeadState::setSlot(uint64_t offset, const DocDescriptor& descriptor) {
  setBytes(offset, descriptor.toBytes());
}

std::string_view HeadState::bytesAt(uint64_t offset, size_t n) const {
  // The view points into bytes_: it must not be used after the state is changed or destroyed.
  return std::string_view(bytes_).substr(at(offset), n);
}

void HeadState::setBytes(uint64_t offset, std::string_view bytes) {
  // Swaps equal lengths, so the block keeps its size as long as the range lies inside it. A range
  // running past the end would lengthen the string, and toBytes would then return more than kSize
  // bytes.
  bytes_.replace(at(offset), bytes.size(), bytes);
}

Counters HeadState::counters(uint64_t offset) const {
  Counters out;
  out.fromBytes(bytesAt(offset, Counters::kSize));
  return out;
}

void HeadState::setCounters(uint64_t offset, const Counters& counters) {
  setBytes(offset, counters.toBytes());
}

GrossCounters HeadState::gross() const {
  GrossCounters out;
  out.fromBytes(bytesAt(L::kGrossCountersOffset, GrossCounters::kSize));
  return out;
}

void HeadState::setGross(const GrossCounters& gross) {
  setBytes(L::kGrossCountersOffset, gross.toBytes());
}

uint8_t HeadState::registrationCount() const {
  return byteAt(bytes_, at(L::kRegistrationCountOffset));
}

uint32_t HeadState::registration(int k) const {
  // k is not checked; registrationUpdate has filled only the entries below registrationCount().
  return loadU32(bytes_, at(L::kRegistrationHistoryOffset) + 4 * size_t(k));
}

SectionCounters HeadState::sections(int type) const {
  SectionCounters out;
  out.fromBytes(bytesAt(L::kSectionCountersOffset + uint64_t(type) * SectionCounters::kSize,
                        SectionCounters::kSize));
  return out;
}

void HeadState::setSections(int type, const SectionCounters& sections) {
  setBytes(L::kSectionCountersOffset + uint64_t(type) * SectionCounters::kSize, sections.toBytes());
}

bool applyStoredDocument(const BaseWorkDocument& doc, const DocDescriptor& descriptor,
                         HeadState* state, const std::map<int, Amount>* sectionSums) {
  // A refused registration returns before the copy is moved back, so the caller never sees half an
  // update.
  HeadState next = *state;
  if (const auto* registration = dynamic_cast<const FiscalizationDocument*>(&doc)) {
    if (!registrationUpdate(*registration, descriptor, &next)) return false;
  } else if (doc.type() == kShiftOpenDoc) {
    shiftOpenUpdate(doc, descriptor, &next);
  } else if (doc.type() == kShiftCloseDoc) {
    // The shift's counters and section sums stay readable after the close; the next shift open
    // clears them.
    next.setSlot(L::kLastShiftCloseOffset, descriptor);
  } else if (const auto* cash = dynamic_cast<const CashCtrlDocument*>(&doc)) {
    cashUpdate(*cash, &next);
  } else if (const auto* receipt = dynamic_cast<const ReceiptDoc*>(&doc)) {
    receiptUpdate(*receipt, sectionSums != nullptr ? *sectionSums : receipt->sectionSums(), &next);
  }
  // The archive close changes no counters.
  next.setSlot(L::kLastDocumentOffset, descriptor);
  *state = std::move(next);
  return true;
}

}  // namespace fr
