/*
 * Holds the state and printed pieces common to fiscal documents. The opening block joins
 * registration header, title and cashier line; the closing block joins footer, date and sign.
 * Derived classes supply the title and the signing, and build their clones on copyTo.
 */
#include "documents/base_document.h"

#include "documents/base_work_document.h"
#include "documents/document_type.h"
#include "documents/registration_blocks.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {

// The records are copied, so later changes to the device's own records do not reach this document.
BaseDocument::BaseDocument(uint8_t type, const ModelData* modelData, const RegData* regData)
    : type_(type),
      modelData_(modelData != nullptr ? *modelData : ModelData()),
      regData_(regData != nullptr ? *regData : RegData()) {}

bool BaseDocument::isComplete() const {
  // A fiscal sign of 0 counts as not signed.
  return isDocumentType(type_) && fiscalSign_ != 0 && cashier_.isValid();
}

std::string BaseDocument::titleLine() const {
  return PrintForm(title(), TextStyle::of(1, TextStyle::kCentre | TextStyle::kBold)).render(false);
}

std::string BaseDocument::cashierLineText() const {
  return cp866("КАССИР\t") + cashier_.name;
}

std::string BaseDocument::cashierLine() const {
  return PrintForm(cashierLineText(), TextStyle::of(1, TextStyle::kOrdinary)).render(false);
}

std::string BaseDocument::printOpening() const {
  return registrationHeader(regData_) + titleLine() + cashierLine();
}

std::string BaseDocument::dateLineText() const {
  return cp866("ДАТА\t") + formatTime(dateTime_, "%d.%m.%Y %H:%M:%S");
}

std::string BaseDocument::signLine(bool cut) const {
  std::string digits = std::to_string(fiscalSign_);
  // Pads to ten digits, the length of the largest 32-bit value: 12345 gets five zeros and becomes
  // 0000012345.
  digits.insert(0, digits.size() < 10 ? 10 - digits.size() : 0, '0');
  PrintForm form(cp866("ФП ") + digits,
                 TextStyle::of(0, TextStyle::kCentre | TextStyle::kBold | TextStyle::kDoubleSize));
  return form.render(cut);
}

std::string BaseDocument::printClosing(bool cut) const {
  // A document without a number: the footer, its date and its sign.
  PrintForm date(dateLineText(), TextStyle::of(1, TextStyle::kOrdinary));
  // Only the last piece receives the caller's cut, so the paper is not cut inside the block.
  return registrationFooter(regData_, false) + date.render(false) + signLine(cut);
}

BaseWorkDocument* BaseDocument::copyTo(BaseDocument* other) const {
  if (other == nullptr) return nullptr;
  // Null when other is not a work document, even though the fields below are still copied into it
  // if the types match.
  auto* work = dynamic_cast<BaseWorkDocument*>(other);
  // The type itself is never copied; a mismatch leaves other as it was, and the returned pointer
  // does not reveal that.
  if (other->type_ != type_) return work;
  other->modelData_ = modelData_;
  other->regData_ = regData_;
  other->shiftNumber_ = shiftNumber_;
  other->dateTime_ = dateTime_;
  other->fiscalSign_ = fiscalSign_;
  other->cashier_ = cashier_;
  return work;
}

}  // namespace fr
