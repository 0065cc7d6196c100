// The style shared by the lines of a printed form, packed in one word:
//
//   bits  0..12  width field: the paper-width setting; above 60 selects the
//                wide layout, 60 or less the narrow one
//   bits 13..14  font field: values 2 and 3 select the large font A,
//                0 and 1 the small font B (the low bit changes nothing)
//   bits 15..19  line-spacing field (only its value AND 0x1E is used)
//   bits 20..23  zero
//   bits 24..31  flag byte, see the k* constants
#pragma once

#include <cstdint>

namespace fr {

// The paper-width setting new styles take: a byte, 60 at start, replaced by
// the printer settings. Used on the core thread.
uint8_t defaultPaperWidth();
void setDefaultPaperWidth(uint8_t width);
// Puts the start value back (for tests).
void resetDefaultPaperWidth();

class TextStyle {
 public:
  // Flag byte bits. kOrdinary, 0x10 and 0x80 are kept and compared but change
  // nothing on paper; kOrdinary is set on ordinary lines by convention.
  static constexpr uint8_t kOrdinary = 0x01;
  static constexpr uint8_t kRight = 0x02;
  static constexpr uint8_t kCentre = 0x04;
  static constexpr uint8_t kBold = 0x08;
  static constexpr uint8_t kReverse = 0x20;
  static constexpr uint8_t kDoubleSize = 0x40;

  // Width field from the default paper width, every other field 0.
  TextStyle();
  // The word as given, except that the width field is replaced by the
  // default paper width.
  explicit TextStyle(uint32_t word);

  // The default style with the given font field and flag byte, the way
  // documents and reports name their styles.
  static TextStyle of(uint8_t font, uint8_t flags);

  void setFont(uint8_t font);            // keeps font AND 3
  void setFlags(uint8_t flags);          // the whole flag byte
  void setLineSpacing(uint8_t spacing);  // keeps spacing AND 31

  uint32_t word() const { return word_; }
  uint16_t width() const { return word_ & kWidthMask; }
  uint8_t font() const { return (word_ >> kFontShift) & 3; }
  uint8_t lineSpacing() const { return (word_ >> kSpacingShift) & 31; }
  uint8_t flags() const { return word_ >> kFlagShift; }

  bool right() const { return flags() & kRight; }
  bool centre() const { return flags() & kCentre; }
  bool bold() const { return flags() & kBold; }
  bool reverse() const { return flags() & kReverse; }
  bool doubleSize() const { return flags() & kDoubleSize; }

  // Font A is the large one; font B the small one.
  bool fontA() const { return font() & 2; }
  // Width setting above 60: the printer aligns, and lines are not wrapped.
  bool wideLayout() const { return width() > 60; }

  // Characters that fit on one printed line in this style.
  int charsPerLine() const;

  bool operator==(const TextStyle&) const = default;

 private:
  static constexpr uint32_t kWidthMask = 0x1FFF;
  static constexpr int kFontShift = 13;
  static constexpr int kSpacingShift = 15;
  static constexpr int kFlagShift = 24;

  uint32_t word_;
};

}  // namespace fr
