/*
 * Handles cash put into or taken out of the drawer with one class, the type code alone telling the
 * two directions apart. The shift number comes from the inherited open step, and prepareClose
 * reads the amount from the payload and checks it against the drawer cash or the deposit limit.
 * The amount then feeds the completeness test, the stored body, the sign and the printed text. A
 * restored document gets its amount through setStoredTag instead.
 */
#include "documents/cash_ctrl_document.h"

#include "core/status.h"
#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {
namespace {

constexpr int kAmountNotAllowed = 40;
constexpr int kDepositTooLarge = 41;

uint8_t typeOf(bool deposit) {
  return deposit ? kCashDepositDoc : kCashWithdrawalDoc;
}

}  // namespace

CashCtrlDocument::CashCtrlDocument(bool deposit)
    : BaseWorkDocument(typeOf(deposit), nullptr, nullptr) {}

CashCtrlDocument::CashCtrlDocument(bool deposit, const ModelData* modelData, const RegData* regData,
                                   const Cashier& cashier)
    : BaseWorkDocument(typeOf(deposit), modelData, regData) {
  cashier_ = cashier;
}

bool CashCtrlDocument::isDeposit() const {
  return type_ == kCashDepositDoc;
}

bool CashCtrlDocument::isWithdrawal() const {
  return type_ == kCashWithdrawalDoc;
}

// The amount is set only by a successful prepareClose, a restore, a copy or setAmount, so a
// document whose amount was refused cannot be sealed.
bool CashCtrlDocument::isComplete() const {
  return BaseWorkDocument::isComplete() && amount_.raw() > 0;
}

// The copy is built with the same direction, which gives it the same type; without that, copyTo
// would leave out the amount and the numbers.
std::unique_ptr<BaseWorkDocument> CashCtrlDocument::clone() const {
  auto copy = std::make_unique<CashCtrlDocument>(isDeposit());
  copyTo(copy.get());
  return copy;
}

std::string CashCtrlDocument::title() const {
  return cp866(isDeposit() ? "Внесение" : "Выплата");
}

std::string CashCtrlDocument::printOpening() const {
  return BaseDocument::printOpening() + shiftLine(shiftNumber_);
}

std::string CashCtrlDocument::amountText() const {
  return cp866("НАЛ.\t") + amount_.toText();
}

std::string CashCtrlDocument::printClosing(bool cut) const {
  PrintForm amount(amountText(), TextStyle::of(0, TextStyle::kOrdinary | TextStyle::kDoubleSize));
  return amount.render(false) + BaseWorkDocument::printClosing(cut);
}

// The cast alone is not enough, since deposits and withdrawals share this class; the type
// comparison keeps a deposit's amount out of a withdrawal.
BaseWorkDocument* CashCtrlDocument::copyTo(BaseDocument* other) const {
  BaseWorkDocument* work = BaseWorkDocument::copyTo(other);
  auto* cash = dynamic_cast<CashCtrlDocument*>(work);
  if (cash != nullptr && cash->type_ == type_) cash->amount_ = amount_;
  return work;
}

// The checks run in the order cashier, payload size, amount, and the first failure decides the
// code. amount_ is assigned only after all of them pass, whereas dateTime_ is already changed on
// failure.
int CashCtrlDocument::prepareClose(uint32_t now, std::string_view /*key*/, std::string_view payload,
                                   uint16_t* missingTag) {
  dateTime_ = now;
  if (int code = checkCashierName(*this, missingTag); code != 0) return code;
  if (payload.size() != 8) {
    *missingTag = kAmountTag;
    return kMissingItem;
  }
  // A payload with the top bit set becomes negative and is refused by the next test: eight FF
  // bytes read as -1 and give 40.
  const int64_t a = static_cast<int64_t>(loadU64(payload, 0));
  if (a < 1) return kAmountNotAllowed;
  // The amount is at least 1 here, so the unsigned cast keeps its value. With 5000 kopecks in the
  // drawer, a withdrawal of 5000 passes and 5001 gives 40.
  if (isWithdrawal() && FrStatus::cash() < static_cast<uint64_t>(a)) return kAmountNotAllowed;
  if (isDeposit() && a > kMaxDeposit) return kDepositTooLarge;
  amount_ = Amount::kopecks(a);
  return 0;
}

// The cash is read at the moment of the call, so it includes this document's amount only if the
// status has already been moved by it.
std::string CashCtrlDocument::closeAnswer() const {
  std::string out = BaseWorkDocument::closeAnswer();
  putFixed16(&out, shiftNumber_);
  putFixed64(&out, FrStatus::cash());
  return out;
}

void CashCtrlDocument::setStoredTag(const TlvTag& tag) {
  if (tag.tag() == kAmountTag) {
    amount_ = Amount::kopecks(tag.getVln());
  } else {
    BaseWorkDocument::setStoredTag(tag);
  }
}

// The base part must come first because it holds the type byte. The shift number added here is
// read back by the base class's table.
std::string CashCtrlDocument::storedBody() const {
  std::string body = BaseWorkDocument::storedBody();
  TlvTag e;
  e.setVln(kAmountTag, amount_.raw());
  append(&body, e);
  e.setU16(kShiftNumberTag, shiftNumber_);
  append(&body, e);
  return body;
}

// The amount is signed as its printed text, so a change to the format of Amount::toText() would
// also change the sign and break checkSign for stored documents.
std::string CashCtrlDocument::signData() const {
  std::string data;
  putFixed32(&data, regData_.sealValue());
  putFixed16(&data, shiftNumber_);
  putFixed32(&data, docNumber_);
  putFixed32(&data, dateTime_);
  data += amount_.toText();
  return data;
}

std::string CashCtrlDocument::printBriefHeader() const {
  PrintForm form;
  form.setStyle(TextStyle::of(1, TextStyle::kOrdinary));
  form.addLine(title() + cp866("\tФД ") + std::to_string(docNumber_));
  form.addLine(cashierLineText());
  return form.render(false);
}

std::string CashCtrlDocument::printBriefFooter() const {
  PrintForm form;
  form.setStyle(TextStyle::of(1, TextStyle::kOrdinary));
  form.addLine(amountText());
  form.addLine(dateLineText());
  return form.render(false);
}

}  // namespace fr
