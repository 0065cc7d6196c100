/*
 * Carries a receipt from the open command through its items and text lines to payment, storage and
 * printing, and rebuilds one from stored elements. Opening fixes the operation and receipt number,
 * each accepted element updates the running totals and size estimate, and closing settles cash,
 * electronic payment and change against the total. Items point at section, tax and discount
 * entries held in the document's own maps, so those maps must outlive the items and keep their
 * entries in place. The stored form comes in pieces: a signed body, then tax totals, sections and
 * items, which are fetched separately.
 */
#include "documents/receipt_doc.h"

#include <iterator>

#include "core/status.h"
#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "fiscal/diag.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/render.h"
#include "printing/text_style.h"

namespace fr {
namespace {

// Result codes handed back by applyOpenData, addTag and prepareClose; 0 means accepted.
constexpr int kTooLarge = 7;
constexpr int kNoRight = 16;
constexpr int kNoChildren = 19;
constexpr int kUnknownChild = 22;
constexpr int kTagNotAccepted = 34;
constexpr int kDrawerShort = 40;
constexpr int kBadOperationType = 42;
constexpr int kBadSection = 43;
constexpr int kBadDiscount = 44;
constexpr int kBadTaxRate = 45;
constexpr int kBadItem = 46;
constexpr int kUnderpaid = 47;
constexpr int kBadPayment = 48;

// The cashier rights that open receipts.
constexpr uint16_t kRightSalePurchase = 0x0001;
constexpr uint16_t kRightReturns = 0x0010;

// Bytes of the close payload: cash, then electronic.
constexpr size_t kPaymentSize = 8;
constexpr size_t kPaymentsSize = 2 * kPaymentSize;

// Sections and discounts are numbered from 1 up to this entry; the lookups refuse numbers outside
// that range before reading a table.
constexpr int kMaxTableEntry = 20;
// Stands in when an item names section 0 or carries no section at all.
constexpr int kDefaultSection = 1;

// The named operation types; types 4..14 print neither a name nor a title.
struct OperationRow {
  const char* name;
  const char* title;
  uint16_t right;
};

constexpr char kGoodsTitle[] = "ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК НА ТОВАРЫ (УСЛУГИ)";
constexpr char kPayoutTitle[] = "ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК ВЫДАЧИ СРЕДСТВ";

// The row index is the operation type code, so the order of the rows must not change and a new row
// can only be appended for the next code.
constexpr OperationRow kOperations[] = {
    {"ПРОДАЖА", kGoodsTitle, kRightSalePurchase},
    {"ПОКУПКА", kPayoutTitle, kRightSalePurchase},
    {"ВОЗВРАТ ПРОДАЖИ", kPayoutTitle, kRightReturns},
    {"ВОЗВРАТ ПОКУПКИ", kGoodsTitle, kRightReturns},
};

// Null for a type past the last row; callers then use an empty name and title and have no right to
// check.
const OperationRow* operationRow(uint8_t type) {
  return type < std::size(kOperations) ? &kOperations[type] : nullptr;
}

TextStyle lineStyle(uint8_t font = 1, uint8_t flags = TextStyle::kOrdinary) {
  return TextStyle::of(font, flags);
}

// Rendered without a cut, as are the other blocks made here, so that the paper can only be cut by
// the base closing block that ends the receipt.
std::string printLine(std::string text, TextStyle style) {
  return PrintForm(std::move(text), style).render(false);
}

std::string printLines(const std::vector<std::string>& lines) {
  return renderLines(lineStyle(), lines, false);
}

// "<label>\t<amount>" in CP866.
std::string amountLine(const char* label, const Amount& amount) {
  return cp866(label) + "\t" + amount.toText();
}

void appendVln(std::string* body, uint16_t tag, int64_t raw) {
  TlvTag e;
  e.setVln(tag, raw);
  *body += e.serialize();
}

// The entry of `to` under the key that `entry` has in `from`: how a copied
// item finds its copied snapshot.
template <class Entry>
const Entry* samePlace(const std::map<int, Entry>& from, const std::map<int, Entry>& to,
                       const Entry* entry) {
  // An item without a tax rate or discount keeps its null pointer in the copy.
  if (entry == nullptr) return nullptr;
  for (const auto& [key, value] : from) {
    // Compares addresses, not contents: two entries with equal contents under different keys must
    // not be mixed up.
    if (&value != entry) continue;
    auto it = to.find(key);
    return it != to.end() ? &it->second : nullptr;
  }
  return nullptr;
}

}  // namespace

ReceiptDoc::ReceiptDoc() : BaseWorkDocument(kReceiptDoc, nullptr, nullptr) {}

ReceiptDoc::ReceiptDoc(const ModelData* modelData, const RegData* regData, const Cashier& cashier)
    : BaseWorkDocument(kReceiptDoc, modelData, regData) {
  cashier_ = cashier;
}

// Number 0 counts as not numbered. Since seal() produces nothing for an incomplete document, such
// a receipt cannot be stored.
bool ReceiptDoc::isComplete() const {
  return BaseWorkDocument::isComplete() && receiptNumber_ != 0;
}

// Starts from an empty receipt and lets copyTo fill in everything, so a new field must be added to
// copyTo or clones will lack it.
std::unique_ptr<BaseWorkDocument> ReceiptDoc::clone() const {
  auto copy = std::make_unique<ReceiptDoc>();
  copyTo(copy.get());
  return copy;
}

// Decides which payment rules prepareClose applies: money-in receipts may give change, and every
// other type must be paid exactly and is limited by the drawer cash if paid in cash.
bool ReceiptDoc::isMoneyIn() const {
  return operationType_ == kSale || operationType_ == kPurchaseReturn;
}

std::string ReceiptDoc::operationName() const {
  const OperationRow* row = operationRow(operationType_);
  return row != nullptr ? cp866(row->name) : std::string();
}

std::string ReceiptDoc::title() const {
  const OperationRow* row = operationRow(operationType_);
  return row != nullptr ? cp866(row->title) : std::string();
}

// The base copies its own fields and settles null and foreign types; the receipt fields follow
// only when the target is another receipt. Copying onto itself is skipped.
BaseWorkDocument* ReceiptDoc::copyTo(BaseDocument* other) const {
  BaseWorkDocument* work = BaseWorkDocument::copyTo(other);
  auto* receipt = dynamic_cast<ReceiptDoc*>(work);
  if (receipt == nullptr || receipt == this) return work;
  receipt->operationType_ = operationType_;
  receipt->receiptNumber_ = receiptNumber_;
  receipt->total_ = total_;
  receipt->cash_ = cash_;
  receipt->electronic_ = electronic_;
  receipt->change_ = change_;
  receipt->attachments_ = attachments_;
  receipt->sections_ = sections_;
  receipt->taxRates_ = taxRates_;
  receipt->taxSums_ = taxSums_;
  receipt->sectionSums_ = sectionSums_;
  receipt->discounts_ = discounts_;
  receipt->runningSize_ = runningSize_;
  receipt->itemCursor_ = itemCursor_;
  receipt->items_ = items_;
  // The copied items still point into this document's maps and would dangle once it is destroyed.
  // Each pointer is moved to the entry with the same key in the copy, so an item on section 3 here
  // ends up on section 3 there. The maps must therefore be copied before this loop.
  for (ReceiptOperation& item : receipt->items_) {
    item.section = samePlace(sections_, receipt->sections_, item.section);
    item.tax = samePlace(taxRates_, receipt->taxRates_, item.tax);
    item.discount = samePlace(discounts_, receipt->discounts_, item.discount);
  }
  return work;
}

// The first byte is the operation type and the rest goes to the base. A missing right is reported
// even when the base has already failed, so 16 wins over 39. The receipt number is taken from the
// device status plus one, and is also set when the base reports an error.
int ReceiptDoc::applyOpenData(std::string_view bytes) {
  if (bytes.empty()) return kBadOperationType;
  operationType_ = byteAt(bytes, 0);
  if (operationType_ > kLastOperationType) return kBadOperationType;
  int result = BaseWorkDocument::applyOpenData(bytes.substr(1));
  // The size estimate starts from the base body; items and texts are added to it as they are
  // accepted.
  if (result == 0) runningSize_ = static_cast<uint16_t>(BaseWorkDocument::storedBody().size());
  const OperationRow* row = operationRow(operationType_);
  if (row != nullptr && !cashier_.hasRights(row->right)) return kNoRight;
  receiptNumber_ = static_cast<uint16_t>(FrStatus::receiptNumber() + 1);
  return result;
}

int ReceiptDoc::addTag(const TlvTag& tag, std::string* printOut) {
  // Tested before the element is looked at, so a refusal leaves the receipt unchanged. The test
  // uses the size as sent, while addItem later adds the size as stored.
  if (runningSize_ + tag.value().size() + 3 >= kMaxBodySize - kSizeGuardMargin) return kTooLarge;
  switch (tag.tag()) {
    case ReceiptOperation::kTagItem:
      return addItem(tag, printOut);
    case ItemAttachment::kTextTag:
      return addAttachment(tag, printOut);
    default:
      return kTagNotAccepted;
  }
}

// Finds the reader for one child element in a table and runs it. The readers capture nothing,
// which lets them sit in a constexpr table as plain function pointers, so the document is passed
// in for the lookups. Each reader assigns its field, so a repeated child replaces the earlier
// value. Any non-zero result makes addItem refuse the whole item.
int ReceiptDoc::readItemChild(const TlvTag& child, ReceiptOperation* item) {
  using Reader = int (*)(ReceiptDoc&, const TlvTag&, ReceiptOperation*);
  struct Row {
    uint16_t tag;
    Reader read;
  };
  static constexpr Row kRows[] = {
      {ReceiptOperation::kTagQuantity,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->quantity = t.getFvln();
         return 0;
       }},
      {ReceiptOperation::kTagExtraText,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         // Longer text is cut without an error.
         op->extraText = t.value().substr(0, ReceiptOperation::kMaxExtraText);
         return 0;
       }},
      {ReceiptOperation::kTagName,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->name = t.value();
         return 0;
       }},
      {ReceiptOperation::kTagPrice,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->price = Amount::kopecks(t.getVln());
         return 0;
       }},
      {ReceiptOperation::kTagCode,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->code = t.value();
         return 0;
       }},
      {ReceiptOperation::kTagTaxNumber,
       [](ReceiptDoc& doc, const TlvTag& t, ReceiptOperation* op) {
         uint8_t n = t.getU8();
         op->tax = doc.lookupTaxRate(n);
         if (op->tax == nullptr) return kBadTaxRate;
         // Kept beside the pointer because taxSums_ is keyed by this number.
         op->taxNumber = n;
         return 0;
       }},
      {ReceiptOperation::kTagSection,
       [](ReceiptDoc& doc, const TlvTag& t, ReceiptOperation* op) {
         uint8_t n = t.getU8();
         op->section = doc.lookupSection(n == 0 ? kDefaultSection : n);
         return op->section != nullptr ? 0 : kBadSection;
       }},
      {ReceiptOperation::kTagDiscountNumber,
       [](ReceiptDoc& doc, const TlvTag& t, ReceiptOperation* op) {
         op->discount = doc.lookupDiscount(t.getU8());
         return op->discount != nullptr ? 0 : kBadDiscount;
       }},
      {ReceiptOperation::kTagDiscountSum,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->discountValue = Amount::kopecks(t.getVln());
         return 0;
       }},
      {ReceiptOperation::kTagExtraCode,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->extraCode = t.value();
         return 0;
       }},
      {ReceiptOperation::kTagUnit,
       [](ReceiptDoc&, const TlvTag& t, ReceiptOperation* op) {
         op->unit = t.value();
         return 0;
       }},
  };
  for (const Row& row : kRows) {
    if (row.tag == child.tag()) return row.read(*this, child, item);
  }
  diagLine("UNKNOWN TAG " + decimalText(uint32_t{child.tag()}) + " " + hexDump(child.value()));
  return kUnknownChild;
}

// Reads, completes and checks the item in a local variable first; totals, sums and the item list
// change only after the last check. A refused item leaves them as they were, though entries its
// lookups copied stay in the maps.
int ReceiptDoc::addItem(const TlvTag& element, std::string* printOut) {
  std::vector<TlvTag> children = element.children();
  if (children.empty()) return kNoChildren;
  ReceiptOperation item;
  for (const TlvTag& child : children) {
    if (int result = readItemChild(child, &item); result != 0) return result;
  }
  if (item.section == nullptr) {
    item.section = lookupSection(kDefaultSection);
    if (item.section == nullptr) return kBadSection;
  }
  if (!item.isValid()) return kBadItem;
  // The cost is taken after isValid(), and the same value goes into the total and the section sum
  // so that the two agree.
  const Amount cost = item.cost();
  // A total that would wrap past 64 bits is refused like an unsound item.
  int64_t newTotal = 0;
  if (__builtin_add_overflow(total_.raw(), cost.raw(), &newTotal)) return kBadItem;

  // The estimate counts what the archive will write for the item, which
  // holds its derived sums as well as what the host sent.
  size_t stored = item.toTlv().size();
  runningSize_ = static_cast<uint16_t>(runningSize_ + stored);
  total_ += cost;
  // The sums are read from the item before it is moved into the list; after the move it must not
  // be used.
  taxSums_[item.taxNumber] += item.taxAmount();
  sectionSums_[item.section->number] += cost;
  items_.push_back(std::move(item));
  *printOut = items_.back().printItem();
  return 0;
}

// The attachment records how many items precede it, which keeps its place among them: a text sent
// after the second item gets 2. An invalid attachment is still printed and kept in memory, and the
// result is 0 either way.
int ReceiptDoc::addAttachment(const TlvTag& element, std::string* printOut) {
  ItemAttachment attachment(static_cast<int32_t>(items_.size()), element.value());
  // Only valid attachments are stored, so only they count toward the size.
  if (attachment.isValid()) {
    runningSize_ =
        static_cast<uint16_t>(runningSize_ + kStoredAttachmentOverhead + attachment.text.size());
  }
  *printOut = attachment.print();
  attachments_.push_back(std::move(attachment));
  return 0;
}

// The first use of a number copies the table entry into sections_, and later uses get that copy,
// so one receipt works with one version of a section. Null for a number outside 1..20 or an entry
// that is not valid.
const Section* ReceiptDoc::lookupSection(int n) {
  if (n < 1 || n > kMaxTableEntry) return nullptr;
  auto it = sections_.find(n);
  if (it == sections_.end()) {
    Section copy;
    if (!getSection(n, &copy) || !copy.isValid()) return nullptr;
    // The items keep pointers to these entries. A std::map does not move its entries when others
    // are added; a vector or hash map with open addressing would break the items already accepted.
    it = sections_.emplace(n, copy).first;
  }
  return it->second.isValid() ? &it->second : nullptr;
}

const TaxRate* ReceiptDoc::lookupTaxRate(int n) {
  if (n < 1 || n > static_cast<int>(TaxRate::kSlots)) return nullptr;
  auto it = taxRates_.find(n);
  if (it == taxRates_.end()) {
    // Rates come from the registration snapshot taken when the document was made, not from a
    // device table. Numbers start at 1 and slots at 0, so rate 1 is slot 0.
    TaxRate copy = regData_.taxRate(static_cast<size_t>(n - 1));
    if (!copy.isValid()) return nullptr;
    it = taxRates_.emplace(n, copy).first;
  }
  return it->second.isValid() ? &it->second : nullptr;
}

const Discount* ReceiptDoc::lookupDiscount(int n) {
  if (n < 1 || n > kMaxTableEntry) return nullptr;
  auto it = discounts_.find(n);
  if (it == discounts_.end()) {
    Discount copy;
    if (!getDiscount(n, &copy) || !copy.isInForce()) return nullptr;
    it = discounts_.emplace(n, copy).first;
  }
  // The copy is tested again on every lookup, so having been accepted once does not by itself let
  // a discount through.
  return it->second.isInForce() ? &it->second : nullptr;
}

// Checks the cashier, payload size and items in that order, then settles the payments. With a
// total of 1000, cash 400 and electronic 500 give 47; cash 1500 alone gives change 500 and leaves
// cash_ at 1000. The date and payment fields may already be changed when an error is returned;
// another call sets them anew.
int ReceiptDoc::prepareClose(uint32_t now, std::string_view /*key*/, std::string_view payload,
                             uint16_t* missingTag) {
  dateTime_ = now;
  uint16_t missing = 0;
  if (cashier_.name.empty()) {
    missing = kCashierNameTag;
  } else if (payload.size() < kPaymentSize) {
    // Fewer than 8 bytes means the cash amount is missing; any other length than 16, longer ones
    // included, is reported against the electronic amount.
    missing = kCashTag;
  } else if (payload.size() != kPaymentsSize) {
    missing = kElectronicTag;
  } else if (items_.empty()) {
    missing = ReceiptOperation::kTagItem;
  }
  if (missing != 0) {
    *missingTag = missing;
    return kMissingItem;
  }
  if (operationType_ > kLastOperationType) return kBadOperationType;
  const int64_t total = total_.raw();
  int64_t cash = static_cast<int64_t>(loadU64(payload, 0));
  const int64_t electronic = static_cast<int64_t>(loadU64(payload, kPaymentSize));
  cash_ = Amount::kopecks(cash);
  electronic_ = Amount::kopecks(electronic);
  // A negative payment would move money the other way (into or out of the
  // drawer) behind the other payment.
  if (cash < 0 || electronic < 0) return kBadPayment;
  // Two zero amounts mean that the whole total is paid in cash. Both the local value and the field
  // are set, since the checks below use the former and the stored body the latter.
  if (cash == 0 && electronic == 0) {
    cash = total;
    cash_ = total_;
  }
  int64_t paid = 0;
  if (__builtin_add_overflow(cash, electronic, &paid)) return kBadPayment;
  if (paid < total) return kUnderpaid;
  // Electronic money cannot be overpaid, so change comes out of cash alone. This also keeps cash_
  // from going negative below: the change is cash minus the part of the total not paid
  // electronically, which is at most cash.
  if (electronic > total) return kBadPayment;
  if (isMoneyIn()) {
    if (total > kMaxMoneyInTotal) return kBadPayment;
  } else {
    // With the underpayment test above, this leaves only an exact payment for receipts that pay
    // money out.
    if (paid > total) return kBadPayment;
    if (cash > static_cast<int64_t>(FrStatus::cash())) return kDrawerShort;
  }
  // Reset first, because an earlier call on the same document may have left change behind.
  change_ = Amount::kopecks(0);
  if (isMoneyIn() && paid > total) {
    change_ = Amount::kopecks(paid - total);
    // cash_ becomes what stays in the drawer, not what was handed over; the printing code adds
    // change_ back to show the latter.
    cash_ = Amount::kopecks(cash - change_.raw());
  }
  return 0;
}

// Adds 20 bytes to the base's 12: shift and receipt numbers of 2 bytes each, then total and change
// of 8 bytes each.
std::string ReceiptDoc::closeAnswer() const {
  std::string out = BaseWorkDocument::closeAnswer();
  putFixed16(&out, shiftNumber_);
  putFixed16(&out, receiptNumber_);
  putFixed64(&out, static_cast<uint64_t>(total_.raw()));
  putFixed64(&out, static_cast<uint64_t>(change_.raw()));
  return out;
}

// Follows the base answer with 13 bytes: operation type (1), receipt number (2), item count (2)
// and running total (8).
std::string ReceiptDoc::stateAnswer() const {
  std::string out = BaseWorkDocument::stateAnswer();
  putFixed8(&out, operationType_);
  putFixed16(&out, receiptNumber_);
  putFixed16(&out, static_cast<uint16_t>(items_.size()));
  putFixed64(&out, static_cast<uint64_t>(total_.raw()));
  return out;
}

// Holds the receipt's head and its valid text lines. Tax totals, sections and items are not in it;
// taxPart, sectionPart and the item walk supply them.
std::string ReceiptDoc::storedBody() const {
  std::string body = BaseWorkDocument::storedBody();
  appendReceiptElements(&body);
  return body;
}

// Used for both the stored body and the signed data, so the two cannot drift apart. Changing the
// order, or the conditions under which an element is left out, changes the sign and makes receipts
// stored earlier fail checkSign.
void ReceiptDoc::appendReceiptElements(std::string* body) const {
  TlvTag e;
  e.setU16(kReceiptNumberTag, receiptNumber_);
  append(body, e);
  appendVln(body, kTotalTag, total_.raw());
  // Payments and change of 0 are left out, and a restored receipt then keeps the field's initial
  // value; the total is written even when it is 0.
  if (cash_.raw() > 0) appendVln(body, kCashTag, cash_.raw());
  if (electronic_.raw() > 0) appendVln(body, kElectronicTag, electronic_.raw());
  if (change_.raw() > 0) appendVln(body, kChangeTag, change_.raw());
  e.setU16(kShiftNumberTag, shiftNumber_);
  append(body, e);
  e.setU8(kOperationTypeTag, operationType_);
  append(body, e);
  for (const ItemAttachment& attachment : attachments_) {
    if (attachment.isValid()) append(body, attachment.toTlv());
  }
}

unsigned ReceiptDoc::maxBodySize() const {
  return kMaxBodySize;
}

std::string ReceiptDoc::signData() const {
  // The sign covers the sealed part with its own field at 0, so that it can
  // be checked afterwards and a receipt sealed again gets the same sign. The
  // base body ends with that field.
  std::string data = BaseWorkDocument::storedBody();
  storeU32(&data, data.size() - sizeof(uint32_t), 0);
  appendReceiptElements(&data);
  // The registration seal is added here and not in storedBody, so checking the sign needs a
  // registration record with the same seal value in regData_.
  putFixed32(&data, regData_.sealValue());
  return data;
}

// One element per rate in the map, in ascending number. A rate copied for an item that was then
// refused has no sum and is written with 0.
std::string ReceiptDoc::taxPart() const {
  std::string part;
  for (const auto& [n, rate] : taxRates_) {
    auto sum = taxSums_.find(n);
    Amount amount = sum != taxSums_.end() ? sum->second : Amount::kopecks(0);
    part += rate.toTlv(static_cast<size_t>(n - 1), amount).serialize();
  }
  return part;
}

std::string ReceiptDoc::sectionPart() const {
  std::string part;
  for (const auto& [n, section] : sections_) part += section.toTlv().serialize();
  return part;
}

// Starts a walk over the items that nextItemPart continues; an empty string marks the end. The
// position lives in the document, so two walks at once would disturb each other, and a new walk
// has to begin here.
std::string ReceiptDoc::firstItemPart() {
  itemCursor_ = -1;
  return nextItemPart();
}

std::string ReceiptDoc::nextItemPart() {
  ++itemCursor_;
  if (static_cast<size_t>(itemCursor_) >= items_.size()) return std::string();
  return items_[static_cast<size_t>(itemCursor_)].toTlv();
}

// Rebuilds the receipt one element at a time: the receipt's own tags first, then the range of tax
// slots, and the base for the rest. A repeated single value replaces the earlier one, while items
// and attachments are appended.
void ReceiptDoc::setStoredTag(const TlvTag& tag) {
  using Restore = void (*)(ReceiptDoc&, const TlvTag&);
  struct Row {
    uint16_t tag;
    Restore restore;
  };
  static constexpr Row kRows[] = {
      {kChangeTag, [](ReceiptDoc& d, const TlvTag& t) { d.change_ = Amount::kopecks(t.getVln()); }},
      {kTotalTag, [](ReceiptDoc& d, const TlvTag& t) { d.total_ = Amount::kopecks(t.getVln()); }},
      {kCashTag, [](ReceiptDoc& d, const TlvTag& t) { d.cash_ = Amount::kopecks(t.getVln()); }},
      {kElectronicTag,
       [](ReceiptDoc& d, const TlvTag& t) { d.electronic_ = Amount::kopecks(t.getVln()); }},
      {kReceiptNumberTag, [](ReceiptDoc& d, const TlvTag& t) { d.receiptNumber_ = t.getU16(); }},
      {kOperationTypeTag, [](ReceiptDoc& d, const TlvTag& t) { d.operationType_ = t.getU8(); }},
      {ReceiptOperation::kTagItem, [](ReceiptDoc& d, const TlvTag& t) { d.restoreItem(t); }},
      {Section::kTagSection,
       [](ReceiptDoc& d, const TlvTag& t) {
         Section section;
         // Assigned in place, so items restored earlier that point at this entry see the full
         // section. An element that does not parse is dropped.
         if (section.fromTlv(t)) d.sections_[section.number] = section;
       }},
      {ItemAttachment::kTag,
       [](ReceiptDoc& d, const TlvTag& t) {
         ItemAttachment attachment;
         if (attachment.fromTlv(t)) d.attachments_.push_back(std::move(attachment));
       }},
  };
  for (const Row& row : kRows) {
    if (row.tag == tag.tag()) {
      row.restore(*this, tag);
      return;
    }
  }
  if (TaxRate::isSlotTag(tag.tag())) {
    restoreTaxRate(tag);
    return;
  }
  BaseWorkDocument::setStoredTag(tag);
}

// Links the item to its section and rate by the numbers stored with it. It adds nothing to the
// totals, because total_ and taxSums_ are restored from elements of their own.
void ReceiptDoc::restoreItem(const TlvTag& element) {
  ReceiptOperation item;
  int sectionNumber = 0;
  int taxNumber = 0;
  item.setStorageTag(element, &sectionNumber, &taxNumber);
  auto section = sections_.find(sectionNumber);
  if (section == sections_.end()) {
    // A section not seen yet gets an entry with only its number, so item.section is not null; a
    // section element that follows fills in the same entry.
    Section empty;
    empty.number = static_cast<uint8_t>(sectionNumber);
    section = sections_.emplace(sectionNumber, empty).first;
  }
  // Tax totals come before the items, so the rate is normally there already.
  auto tax = taxRates_.try_emplace(taxNumber).first;
  item.section = &section->second;
  item.tax = &tax->second;
  items_.push_back(std::move(item));
}

void ReceiptDoc::restoreTaxRate(const TlvTag& element) {
  TaxRate rate;
  size_t index = 0;
  Amount sum;
  if (!rate.fromTlv(element, &index, &sum)) return;
  // Back from slot index to rate number: slot 0 is rate 1, the key that lookupTaxRate and taxPart
  // use.
  const int n = static_cast<int>(index) + 1;
  taxRates_[n] = rate;
  taxSums_[n] = sum;
}

// Gives, for example, "ПРОДАЖА ЧЕК 12"; for an operation type without a name the line begins with
// the blank before "ЧЕК".
std::string ReceiptDoc::receiptLineStart() const {
  return operationName() + cp866(" ЧЕК ") + std::to_string(receiptNumber_);
}

std::string ReceiptDoc::printOpening() const {
  return BaseDocument::printOpening() +
         printLine(receiptLineStart() + cp866("\tСМЕНА ") + std::to_string(shiftNumber_),
                   lineStyle());
}

// Unlike taxPart, skips a rate that has no sum, so a rate no accepted item used is not printed.
void ReceiptDoc::addTaxLines(std::vector<std::string>* lines) const {
  for (const auto& [n, rate] : taxRates_) {
    auto sum = taxSums_.find(n);
    if (sum != taxSums_.end()) lines->push_back(rate.taxLabel() + "\t" + sum->second.toText());
  }
}

std::string ReceiptDoc::printClosing(bool cut) const {
  const TextStyle doubleSize = lineStyle(1, TextStyle::kOrdinary | TextStyle::kDoubleSize);
  // Recovers the cash handed over, as cash_ is net of change after prepareClose: 1000 kept and 500
  // returned print as 1500 in cash and 500 in change.
  const Amount tendered = cash_ + change_;
  std::string out = printLine(amountLine("ИТОГО", total_),
                              lineStyle(0, TextStyle::kOrdinary | TextStyle::kDoubleSize));
  if (tendered.raw() > 0) out += printLine(amountLine("НАЛИЧНЫМИ", tendered), lineStyle());
  if (electronic_.raw() > 0) out += printLine(amountLine("БЕЗНАЛИЧНЫМИ", electronic_), lineStyle());
  if (change_.raw() > 0) out += printLine(amountLine("СДАЧА", change_), doubleSize);
  std::vector<std::string> taxLines;
  addTaxLines(&taxLines);
  if (!taxLines.empty()) out += printLines(taxLines);
  // Only the base block receives the caller's cut, so it must come last.
  return out + BaseWorkDocument::printClosing(cut);
}

// Shows the document number, which seal() or a restored element supplies; before that it prints as
// 0.
std::string ReceiptDoc::printBriefHeader() const {
  return printLines(
      {cashierLineText(), receiptLineStart() + cp866("\tФД ") + std::to_string(docNumber_)});
}

// Prints both payment lines even when they are 0, where printClosing leaves them out, and has no
// line for change.
std::string ReceiptDoc::printBriefFooter() const {
  std::vector<std::string> lines = {amountLine("ИТОГО", total_),
                                    amountLine("НАЛИЧНЫМИ", cash_ + change_),
                                    amountLine("БЕЗНАЛИЧНЫМИ", electronic_)};
  addTaxLines(&lines);
  lines.push_back(dateLineText());
  return printLines(lines);
}

}  // namespace fr
