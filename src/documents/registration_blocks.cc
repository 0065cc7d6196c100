/*
 * Both blocks are built the same way: an invalid record gives an empty string at once, otherwise a
 * local PrintForm gets its style, then its lines, and is rendered. Only the footer lets the caller
 * choose the cut.
 */
#include "documents/registration_blocks.h"

#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {

std::string registrationHeader(const RegData& reg) {
  if (!reg.isValid()) return std::string();
  PrintForm form;
  form.setStyle(TextStyle::of(1, TextStyle::kCentre));
  for (size_t i = 0; i < RegData::kTexts; ++i) form.addLine(reg.registrationText(i));
  return form.render(false);
}

std::string registrationFooter(const RegData& reg, bool cut) {
  if (!reg.isValid()) return std::string();
  PrintForm form;
  form.setStyle(TextStyle::of(1, TextStyle::kOrdinary));
  form.addLine(cp866("ИНН\t") + reg.taxpayerNumberText());
  form.addLine(cp866("ФН\t") + reg.registrationNumberText());
  return form.render(cut);
}

}  // namespace fr
