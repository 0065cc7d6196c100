/*
 * Builds test documents by running the real steps in order: make, apply the open data, add tags,
 * close with a payload. The identity records and the key are read from the identity store at each
 * call, so a document reflects what is published at that moment. Once a step refuses, the later
 * ones are skipped and the caller gets null. After a successful store, noteStored carries the
 * document's effects into the shared device status, from which the next document is made.
 */
#include "tests/support/document_maker.h"

#include "config/identity_store.h"
#include "core/status.h"
#include "documents/cash_ctrl_document.h"
#include "documents/document_factory.h"
#include "documents/document_type.h"
#include "tables/receipt_operation.h"
#include "tables/tax_rate.h"
#include "tests/support/le_bytes.h"

namespace fr::testing {
namespace {

// Sale and return rights, so that every receipt type may be opened.
constexpr uint16_t kReceiptRights = 0x0011;

}  // namespace

// The quantity is fixed at 1, so the price is also the item's sum. The name is nameLength copies
// of one letter, which lets a test choose the element's size: 4 gives "NNNN".
TlvTag receiptItemElement(const ReceiptItem& item) {
  std::vector<TlvTag> children(5);
  children[0].setBytes(ReceiptOperation::kTagName, std::string(item.nameLength, 'N'));
  children[1].setVln(ReceiptOperation::kTagPrice, item.price);
  children[2].setU8(ReceiptOperation::kTagTaxNumber, item.tax);
  children[3].setFvln(ReceiptOperation::kTagQuantity, Amount(1000, 1000));
  children[4].setU8(ReceiptOperation::kTagSection, item.section);
  TlvTag element;
  element.setChildren(ReceiptOperation::kTagItem, children);
  return element;
}

// The clock moves on even when the close is refused: from the initial 1700086400 the first attempt
// is dated 1700086460, the second 1700086520.
bool DocumentMaker::close(BaseWorkDocument& doc, const std::string& payload) {
  uint16_t missing = 0;
  return doc.prepareClose(next(), identityStore().deviceKey(), payload, &missing) == 0;
}

std::shared_ptr<BaseWorkDocument> DocumentMaker::closed(uint8_t type, const std::string& payload) {
  auto doc =
      makeDocument(type, identityStore().modelData(), identityStore().regData(), testCashier());
  if (doc == nullptr || doc->applyOpenData("") != 0 || !close(*doc, payload)) return nullptr;
  return doc;
}

std::shared_ptr<BaseWorkDocument> DocumentMaker::registration(const std::string& number) {
  auto doc = makeDocument(kFiscalizationDoc, identityStore().modelData(), nullptr, testCashier());
  bool ok = doc->applyOpenData("") == 0;
  std::string printed;
  for (size_t i = 0; i < RegData::kTexts; ++i) {
    ok = ok &&
         doc->addTag(TlvTag(RegData::kTextTags[i], "TEXT " + std::to_string(i)), &printed) == 0;
  }
  for (size_t i = 0; i < 2; ++i) ok = ok && doc->addTag(id_.reg.taxRate(i).toTlv(i), &printed) == 0;
  // The payload is two fixed-width fields. The first resize fills the taxpayer number with zero
  // bytes so that the registration number starts at its own offset; the second pads a short
  // registration number and cuts a long one.
  std::string numbers = SealedIdentity::kTaxpayerNumber;
  numbers.resize(RegData::kTaxpayerNumberSize, '\0');
  numbers += number;
  numbers.resize(RegData::kTaxpayerNumberSize + RegData::kRegistrationNumberSize, '\0');
  return ok && close(*doc, numbers) ? doc : nullptr;
}

std::shared_ptr<BaseWorkDocument> DocumentMaker::shiftOpen() {
  return closed(kShiftOpenDoc, "");
}

std::shared_ptr<BaseWorkDocument> DocumentMaker::shiftClose() {
  return closed(kShiftCloseDoc, "");
}

std::shared_ptr<BaseWorkDocument> DocumentMaker::cash(bool deposit, int64_t kopecks) {
  // Deposit and withdrawal carry the same positive amount and differ only in type. 5000 becomes
  // the bytes 88 13 followed by six zero bytes.
  return closed(deposit ? kCashDepositDoc : kCashWithdrawalDoc, le64(kopecks));
}

std::shared_ptr<ReceiptDoc> DocumentMaker::receipt(uint8_t type,
                                                   const std::vector<ReceiptItem>& items,
                                                   int64_t cash, int64_t electronic,
                                                   const Cashier& cashier) {
  Cashier seller = cashier;
  // The rights are added to a copy, so the caller's cashier keeps its own.
  seller.rights |= kReceiptRights;
  auto doc = std::make_shared<ReceiptDoc>(identityStore().modelData().get(),
                                          identityStore().regData().get(), seller);
  bool ok = doc->applyOpenData(std::string(1, static_cast<char>(type))) == 0;
  std::string printed;
  for (const ReceiptItem& item : items) {
    ok = ok && doc->addTag(receiptItemElement(item), &printed) == 0;
  }
  return ok && close(*doc, le64(cash) + le64(electronic)) ? doc : nullptr;
}

std::shared_ptr<BaseWorkDocument> DocumentMaker::archiveClose() {
  return closed(kArchiveCloseDoc, "");
}

// Call this once for each successful store: the drawer cash is accumulated, so a second call would
// count the same money twice.
void DocumentMaker::noteStored(const BaseWorkDocument& doc) {
  FrStatus::setShiftNumber(doc.shiftNumber());
  FrStatus::setLastDocNumber(doc.docNumber());
  FrStatus::setLastDocTime(doc.dateTime());
  switch (doc.type()) {
    case kShiftOpenDoc:
      FrStatus::raiseFlags(FrStatus::kShiftOpen);
      FrStatus::setReceiptNumber(0);
      break;
    case kShiftCloseDoc:
      FrStatus::clearFlags(FrStatus::kShiftOpen);
      break;
    case kReceiptDoc: {
      const auto& r = static_cast<const ReceiptDoc&>(doc);
      const uint64_t drawer = FrStatus::cash();
      const uint64_t paid = static_cast<uint64_t>(r.cash().raw());
      // Only the cash part of the payment moves the drawer. The amounts are unsigned, so paying
      // out 500 from a drawer of 300 is held at 0 instead of wrapping.
      FrStatus::setCash(r.isMoneyIn() ? drawer + paid : (drawer > paid ? drawer - paid : 0));
      FrStatus::setReceiptNumber(r.receiptNumber());
      break;
    }
    case kCashDepositDoc:
    case kCashWithdrawalDoc: {
      const auto& c = static_cast<const CashCtrlDocument&>(doc);
      const uint64_t drawer = FrStatus::cash();
      const uint64_t a = static_cast<uint64_t>(c.amount().raw());
      FrStatus::setCash(c.isDeposit() ? drawer + a : (drawer > a ? drawer - a : 0));
      break;
    }
    default:
      break;
  }
}

}  // namespace fr::testing
