/*
 * Packs style fields into one word and keeps the process-wide paper width, which a style copies at
 * construction, so a later change of the default leaves existing styles as they were.
 */
#include "printing/text_style.h"

#include <atomic>

namespace fr {

namespace {

constexpr uint8_t kStartPaperWidth = 60;

std::atomic<uint8_t> paperWidth{kStartPaperWidth};

}  // namespace

uint8_t defaultPaperWidth() {
  return paperWidth.load(std::memory_order_relaxed);
}

void setDefaultPaperWidth(uint8_t width) {
  paperWidth.store(width, std::memory_order_relaxed);
}

void resetDefaultPaperWidth() {
  setDefaultPaperWidth(kStartPaperWidth);
}

TextStyle::TextStyle() : word_(defaultPaperWidth()) {}

TextStyle::TextStyle(uint32_t word) : word_((word & ~kWidthMask) | defaultPaperWidth()) {}

TextStyle TextStyle::of(uint8_t font, uint8_t flags) {
  TextStyle style;
  style.setFont(font);
  style.setFlags(flags);
  return style;
}

void TextStyle::setFont(uint8_t font) {
  // The field is cleared first so that old bits cannot mix with new ones; a font of 7 is stored as
  // 3.
  word_ = (word_ & ~(uint32_t{3} << kFontShift)) | (uint32_t{font & 3u} << kFontShift);
}

void TextStyle::setFlags(uint8_t flags) {
  word_ = (word_ & ~(uint32_t{0xFF} << kFlagShift)) | (uint32_t{flags} << kFlagShift);
}

void TextStyle::setLineSpacing(uint8_t spacing) {
  word_ = (word_ & ~(uint32_t{31} << kSpacingShift)) | (uint32_t{spacing & 31u} << kSpacingShift);
}

int TextStyle::charsPerLine() const {
  int chars;
  if (wideLayout()) {
    chars = fontA() ? 48 : 64;
  } else {
    chars = fontA() ? 34 : 44;
  }
  // Double size halves the count: 34 becomes 17 and 64 becomes 32.
  return doubleSize() ? chars / 2 : chars;
}

}  // namespace fr
