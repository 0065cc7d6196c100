/*
 * Collects text lines under one style and leaves turning them into printer bytes to renderLines.
 */
#include "printing/print_form.h"

#include <utility>

#include "printing/render.h"

namespace fr {

PrintForm::PrintForm(std::string text, TextStyle style) : style_(style) {
  lines_.push_back(std::move(text));
}

void PrintForm::addText(std::string_view text) {
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    lines_.emplace_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  // After "A\n" start is 2, equal to the size; substr accepts that and returns an empty piece.
  lines_.emplace_back(text.substr(start));
}

std::string PrintForm::render(bool cut) const {
  return renderLines(style_, lines_, cut);
}

}  // namespace fr
