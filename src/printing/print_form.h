// A printed form: CP866 text lines that share one style.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "printing/text_style.h"

namespace fr {

class PrintForm {
 public:
  // The default style and no lines.
  PrintForm() = default;
  // One line holding the text unchanged; a line feed inside it stays part of
  // that line.
  PrintForm(std::string text, TextStyle style);

  const TextStyle& style() const { return style_; }
  void setStyle(TextStyle style) { style_ = style; }
  const std::vector<std::string>& lines() const { return lines_; }

  // Adds the text as lines split at every line feed. The piece after the
  // last line feed is a line too, even when empty, so "A\n" adds "A" and "",
  // and an empty text adds one empty line.
  void addText(std::string_view text);

  // Adds the text as one line, unchanged (a line feed inside stays in it).
  void addLine(std::string line) { lines_.push_back(std::move(line)); }

  // The printer bytes of the form, with a feed and cut after it when `cut`.
  std::string render(bool cut) const;

 private:
  TextStyle style_;
  std::vector<std::string> lines_;
};

}  // namespace fr
