/*
 * Opens the next shift and keeps a snapshot of the drawer cash taken at opening. applyOpenData
 * takes the shift number and cash from the device status, printOpening prints both, and
 * prepareClose renews the time and shift number before the document is sealed. The status still
 * holds the old shift number during these steps, which is why one is added each time.
 */
#include "documents/cycle_open_document.h"

#include "core/status.h"
#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {
namespace {

// With 41 as the status's shift number this gives 42. The sum is an int, so the cast brings it
// back to the 16-bit width of the field.
uint16_t nextShiftNumber() {
  return static_cast<uint16_t>(FrStatus::shiftNumber() + 1);
}

}  // namespace

CycleOpenDocument::CycleOpenDocument() : BaseWorkDocument(kShiftOpenDoc, nullptr, nullptr) {}

CycleOpenDocument::CycleOpenDocument(const ModelData* modelData, const RegData* regData,
                                     const Cashier& cashier)
    : BaseWorkDocument(kShiftOpenDoc, modelData, regData) {
  cashier_ = cashier;
}

std::unique_ptr<BaseWorkDocument> CycleOpenDocument::clone() const {
  auto copy = std::make_unique<CycleOpenDocument>();
  copyTo(copy.get());
  return copy;
}

std::string CycleOpenDocument::title() const {
  return cp866("Открытие смены");
}

// The shift number and cash share one form, so this uses shiftText rather than the ready-rendered
// shiftLine of the other shift documents.
std::string CycleOpenDocument::printOpening() const {
  PrintForm shift;
  shift.setStyle(TextStyle::of(1, TextStyle::kOrdinary));
  shift.addLine(shiftText(shiftNumber_));
  shift.addLine(cp866("НАЛ. В КАССЕ\t") + cashInDrawer_.toText());
  return BaseDocument::printOpening() + shift.render(false);
}

// No type comparison is needed beside the cast, because this class is constructed with a single
// type. The cast also gives null for a null result of the base.
BaseWorkDocument* CycleOpenDocument::copyTo(BaseDocument* other) const {
  BaseWorkDocument* work = BaseWorkDocument::copyTo(other);
  auto* open = dynamic_cast<CycleOpenDocument*>(work);
  if (open != nullptr) open->cashInDrawer_ = cashInDrawer_;
  return work;
}

// The base call must come first: it writes the current shift number, which the next line replaces
// with the new one. Both fields are set even when the base reports a bad name.
int CycleOpenDocument::applyOpenData(std::string_view bytes) {
  const int code = BaseWorkDocument::applyOpenData(bytes);
  shiftNumber_ = nextShiftNumber();
  cashInDrawer_ = Amount::kopecks(static_cast<int64_t>(FrStatus::cash()));
  return code;
}

// Only the shift number is read again; the drawer cash stays as it was at opening, matching what
// printOpening printed.
int CycleOpenDocument::prepareClose(uint32_t now, std::string_view /*key*/,
                                    std::string_view /*payload*/, uint16_t* missingTag) {
  dateTime_ = now;
  shiftNumber_ = nextShiftNumber();
  return checkCashierName(*this, missingTag);
}

std::string CycleOpenDocument::closeAnswer() const {
  std::string out = BaseWorkDocument::closeAnswer();
  putFixed16(&out, shiftNumber_);
  return out;
}

void CycleOpenDocument::setStoredTag(const TlvTag& tag) {
  if (tag.tag() == kCashInDrawerTag) {
    cashInDrawer_ = Amount::kopecks(tag.getVln());
  } else {
    BaseWorkDocument::setStoredTag(tag);
  }
}

// The cash is written as a variable-length number of kopecks, and setStoredTag reads it back with
// the matching getVln.
std::string CycleOpenDocument::storedBody() const {
  std::string body = BaseWorkDocument::storedBody();
  TlvTag e;
  e.setU16(kShiftNumberTag, shiftNumber_);
  append(&body, e);
  e.setVln(kCashInDrawerTag, cashInDrawer_.raw());
  append(&body, e);
  return body;
}

// The field order and widths are part of the sign: 4, 2, 4 and 4 bytes, 14 in all.
std::string CycleOpenDocument::signData() const {
  std::string data;
  putFixed32(&data, regData_.sealValue());
  putFixed16(&data, shiftNumber_);
  putFixed32(&data, docNumber_);
  putFixed32(&data, dateTime_);
  return data;
}

}  // namespace fr
