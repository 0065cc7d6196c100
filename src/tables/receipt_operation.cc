/*
 * Prices, checks, stores, reloads and prints one receipt item. The arithmetic starts at sum():
 * discountAmount() may take a percentage of it, cost() subtracts the discount, and taxAmount()
 * taxes the cost. None of these results is cached, so they follow any change to the price, the
 * quantity or the referenced entries. setStorageTag restores texts and amounts but not the section
 * and tax pointers; the caller has to resolve the reported numbers before the item can print its
 * section or tax.
 */
#include "tables/receipt_operation.h"

#include <vector>

#include "config/settings.h"
#include "fiscal/diag.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {
namespace {

// Printed words of the item lines (UTF-8 here, CP866 on paper).
constexpr char kCodeWord[] = "КОД\t";
constexpr char kDiscountWord[] = "СКИДКА\t";
// The first letter is the Latin C (0x43); the printed form has always used it.
constexpr char kWithDiscountTail[] = " УЧЕТОМ СКИДКИ\t";

// Ordinary item lines: font B, left-aligned.
TextStyle itemStyle() {
  return TextStyle::of(1, TextStyle::kOrdinary);
}

// price × quantity at divisor price divisor × quantity divisor; false when
// the divisor or the raw value does not fit its width.
bool exactProduct(const Amount& price, const Amount& quantity, Amount* out) {
  // Raw values and divisors are multiplied separately, so nothing is rounded yet. For 12.50 x
  // 1.500 that is 1250 * 1500 = 1875000 at divisor 100 * 1000 = 100000, which is 18.75. On failure
  // *out is left as it was.
  uint32_t divisor = 0;
  int64_t raw = 0;
  if (__builtin_mul_overflow(price.divisor(), quantity.divisor(), &divisor) ||
      __builtin_mul_overflow(price.raw(), quantity.raw(), &raw)) {
    return false;
  }
  *out = Amount(divisor, raw);
  return true;
}

bool inForce(const Discount* discount) {
  return discount != nullptr && discount->isInForce();
}

// A discount in force is recorded and printed even when it comes to nothing.
bool hasDiscount(const ReceiptOperation& op) {
  return inForce(op.discount) || op.discountValue.raw() > 0;
}

// A half that shares its line must give up its own TAB, because the TAB between the halves does
// the aligning there.
void replaceFirstTab(std::string* text) {
  size_t tab = text->find('\t');
  if (tab != std::string::npos) (*text)[tab] = ' ';
}

// Left and right on one line, joined by the TAB that pushes right to the
// margin, when they fit together; otherwise each on its own line unchanged.
void addTwoColumns(PrintForm* form, std::string left, std::string right, size_t width) {
  // The strict comparison leaves room for the joining TAB: at a width of 42, halves of 41 bytes
  // together share a line and halves of 42 do not.
  if (left.size() + right.size() < width) {
    replaceFirstTab(&left);
    replaceFirstTab(&right);
    form->addText(left + "\t" + right);
    return;
  }
  form->addText(left);
  form->addText(right);
}

// Stored children the item reads back, and where each one goes.
struct StoredNumbers {
  // Both point at the caller's variables. The item has no field for a section number, only a
  // pointer to the entry, so the number must leave this way.
  int* section;
  int* tax;
};
using ChildReader = void (*)(ReceiptOperation*, const TlvTag&, StoredNumbers*);
struct StoredChild {
  uint16_t tag;
  ChildReader read;
};

// The tax sum and the cost have no row because they are computed from the other fields. A new
// child written by toTlv needs a row here to survive a reload; without one it only produces a
// diagnostic line.
constexpr StoredChild kStoredChildren[] = {
    {ReceiptOperation::kTagCode,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) { op->code = t.value(); }},
    {ReceiptOperation::kTagExtraCode,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) { op->extraCode = t.value(); }},
    {ReceiptOperation::kTagName,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) { op->name = t.value(); }},
    {ReceiptOperation::kTagUnit,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) { op->unit = t.value(); }},
    {ReceiptOperation::kTagPrice, [](ReceiptOperation* op, const TlvTag& t,
                                     StoredNumbers*) { op->price = Amount::kopecks(t.getVln()); }},
    {ReceiptOperation::kTagDiscountSum,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) {
       op->discountValue = Amount::kopecks(t.getVln());
     }},
    {ReceiptOperation::kTagQuantity,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) { op->quantity = t.getFvln(); }},
    {ReceiptOperation::kTagTaxNumber,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers* n) {
       // The tax number is both kept in the item, which writes it again in toTlv, and reported for
       // the lookup of the rate.
       op->taxNumber = t.getU8();
       *n->tax = op->taxNumber;
     }},
    {ReceiptOperation::kTagSection,
     [](ReceiptOperation*, const TlvTag& t, StoredNumbers* n) { *n->section = t.getU8(); }},
    {ReceiptOperation::kTagExtraText,
     [](ReceiptOperation* op, const TlvTag& t, StoredNumbers*) { op->extraText = t.value(); }},
};

const StoredChild* storedChild(uint16_t tag) {
  for (const StoredChild& child : kStoredChildren) {
    if (child.tag == tag) return &child;
  }
  return nullptr;
}

}  // namespace

Amount ReceiptOperation::sum() const {
  Amount product;
  // isValid() rejects an item whose product does not fit, so this zero is seen only when that
  // check was skipped or ignored.
  if (!exactProduct(price, quantity, &product)) return Amount(price.divisor());
  return product.rescaled(price.divisor());
}

Amount ReceiptOperation::discountAmount() const {
  if (inForce(discount)) return discountSum(*discount, sum());
  return discountValue;
}

Amount ReceiptOperation::taxAmount() const {
  if (tax == nullptr) return Amount();
  // The qualifier is required: inside the class the member taxAmount hides the free function of
  // the same name.
  return fr::taxAmount(*tax, cost());
}

bool ReceiptOperation::isValid() const {
  Amount product;
  bool soundNumbers =
      price.raw() >= 0 && discountValue.raw() >= 0 && isPowerOfTen(quantity.divisor()) &&
      quantity.divisor() <= kMaxQuantityDivisor && exactProduct(price, quantity, &product);
  if (!soundNumbers) return false;
  // This must follow the product check, since sum() would report an overflow as 0. It refuses a
  // discount above the sum: 50.00 off an item of 30.00 leaves -20.00.
  if (cost().raw() < 0) return false;
  if (tax == nullptr || !tax->isValid() || taxNumber < 1 || taxNumber > TaxRate::kSlots) {
    return false;
  }
  if (section == nullptr || !section->isValid() || name.empty()) return false;
  if (quantity.raw() <= 0) return false;
  // The limits count bytes and are exclusive: a name may have at most 127 bytes and a unit at most
  // 15.
  return code.size() < kTextLimit && extraCode.size() < kTextLimit && name.size() < kTextLimit &&
         unit.size() < kUnitLimit;
}

std::string ReceiptOperation::toTlv() const {
  std::vector<TlvTag> children;
  auto addText = [&children](uint16_t tag, const std::string& text) {
    // An empty text produces no child at all, so a reload cannot tell an empty field from an
    // absent one.
    if (!text.empty()) children.emplace_back().setBytes(tag, text);
  };
  addText(kTagCode, code);
  addText(kTagExtraCode, extraCode);
  addText(kTagName, name);
  addText(kTagUnit, unit);
  if (section != nullptr) children.emplace_back().setU8(kTagSection, section->number);
  // The tax number is written even without a rate, because the item holds it itself; the section
  // number above comes from the referenced entry and is left out without one.
  children.emplace_back().setU8(kTagTaxNumber, taxNumber);
  if (tax != nullptr && tax->hasTaxSum()) {
    children.emplace_back().setVln(kTagTaxSum, taxAmount().raw());
  }
  children.emplace_back().setVln(kTagPrice, price.raw());
  if (hasDiscount(*this)) {
    children.emplace_back().setVln(kTagDiscountSum, discountAmount().raw());
  }
  children.emplace_back().setVln(kTagCost, cost().raw());
  children.emplace_back().setFvln(kTagQuantity, quantity);
  if (extraText) addText(kTagExtraText, *extraText);
  TlvTag element;
  element.setChildren(kTagItem, children);
  return element.serialize();
}

void ReceiptOperation::setStorageTag(const TlvTag& element, int* sectionNumber, int* taxNumberOut) {
  // Besides the extra text, only the two reported numbers are reset. Any other field keeps its old
  // value when its child is absent, so the call expects a freshly constructed item.
  extraText.reset();
  *sectionNumber = 0;
  *taxNumberOut = 0;
  StoredNumbers numbers{sectionNumber, taxNumberOut};
  for (const TlvTag& child : element.children()) {
    if (const StoredChild* reader = storedChild(child.tag())) {
      reader->read(this, child, &numbers);
      continue;
    }
    diagLine("ReceiptOperation::setStorageTag UNKNOWN TAG " + decimalText(uint32_t{child.tag()}) +
             " " + decimalText(uint32_t{child.length()}) + " " + hexDump(child.value()));
  }
}

std::string ReceiptOperation::quantityText() const {
  std::string text = quantity.toText();
  // Only a text with a point is trimmed; otherwise 10 would become 1. For 1.500 the zeros go and
  // 1.5 remains, while 2.000 first becomes "2." and then loses the point too.
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  if (!unit.empty()) text += " " + unit;
  return text;
}

std::string ReceiptOperation::printItem() const {
  const size_t width = static_cast<size_t>(itemStyle().charsPerLine());
  // The leading TAB sends the price to the right margin when this column gets a line of its own or
  // follows the name.
  const std::string priceColumn =
      "\t" + price.toText() + " x " + quantityText() + " = " + sum().toText();
  const std::string codeColumn = code.empty() ? std::string() : cp866(kCodeWord) + code;
  PrintForm form;
  form.setStyle(itemStyle());

  // The long layout prints section and code first, then the name with the price if they fit
  // together. The short one gives the name its own line, puts code and price below it and does not
  // print the section.
  bool longLayout = settingsStore().printerSettings().flags & PrinterSettings::kLongItemLayout;
  if (longLayout) {
    addTwoColumns(&form, section != nullptr ? section->lineText() : std::string(), codeColumn,
                  width);
    if (name.size() + priceColumn.size() < width) {
      form.addText(name + priceColumn);
    } else {
      form.addText(name);
      form.addText(priceColumn);
    }
  } else {
    form.addText(name);
    addTwoColumns(&form, codeColumn, priceColumn, width);
  }

  if (hasDiscount(*this)) {
    // discountLabel returns no TAB, so one is added here; the fixed word already ends with its
    // own. Either way the amount is aligned right if the two halves end up on separate lines.
    std::string label = inForce(discount) ? discountLabel(*discount) + "\t" : cp866(kDiscountWord);
    addTwoColumns(&form, label + discountAmount().toText(),
                  "C" + cp866(kWithDiscountTail) + cost().toText(), width);
  }
  if (tax != nullptr) {
    std::string line = tax->taxLabel();
    if (tax->hasTaxSum()) line += "\t" + taxAmount().toText();
    form.addText(line);
  }
  if (extraText) form.addText(*extraText);
  return form.render(false);
}

}  // namespace fr
