/*
 * Builds the shift text and line and checks the cashier's name for several document classes.
 */
#include "documents/document_parts.h"

#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {

std::string shiftText(uint16_t shiftNumber) {
  return cp866("\nСМЕНА\t") + std::to_string(shiftNumber);
}

std::string shiftLine(uint16_t shiftNumber) {
  return PrintForm(shiftText(shiftNumber), TextStyle::of(1, TextStyle::kOrdinary)).render(false);
}

// *missingTag is written only on failure, so a caller's earlier value survives a pass.
int checkCashierName(const BaseWorkDocument& doc, uint16_t* missingTag) {
  if (!doc.cashier().name.empty()) return 0;
  *missingTag = BaseWorkDocument::kCashierNameTag;
  return kMissingItem;
}

}  // namespace fr
