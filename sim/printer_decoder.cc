#include "sim/printer_decoder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "fiscal/bytes.h"
#include "printing/cp866.h"

namespace fr {
namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kDle = 0x10;

// ESC ! bits.
constexpr uint8_t kModeFontB = 0x01;
constexpr uint8_t kModeBold = 0x08;
constexpr uint8_t kModeDoubleHeight = 0x10;
constexpr uint8_t kModeDoubleWidth = 0x20;
constexpr uint8_t kModeUnderline = 0x80;

bool startsCommand(uint8_t b) {
  return b == kEsc || b == kGs || b == kDle;
}

}  // namespace

int PrintedLine::usedDots() const {
  int dots = 0;
  for (const Glyph& g : glyphs) dots += g.dots;
  return dots;
}

const PrinterDecoder::Command PrinterDecoder::kCommands[] = {
    {"\x1B\x40", 2, &PrinterDecoder::initialise},       // ESC @
    {"\x1B\x61", 3, &PrinterDecoder::align},            // ESC a n
    {"\x1B\x33", 3, &PrinterDecoder::setLineSpacing},   // ESC 3 n
    {"\x1B\x21", 3, &PrinterDecoder::setMode},          // ESC ! n
    {"\x1B\x69", 2, &PrinterDecoder::cutPaper},         // ESC i
    {"\x1B\x74", 3, &PrinterDecoder::selectCodeTable},  // ESC t n
    {"\x1D\x42", 3, &PrinterDecoder::setReverse},       // GS B n
    {"\x1D\x50", 4, &PrinterDecoder::ignore},           // GS P x y: motion units
    {"\x1D\x61", 3, &PrinterDecoder::ignore},           // GS a n: automatic status
    {"\x1D\x64", 3, &PrinterDecoder::ignore},           // GS d n
    {"\x1D\x72", 3, &PrinterDecoder::requestStatus},    // GS r n
    {{"\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08", 10},
     10,  // DLE DC4 8: clear buffers
     &PrinterDecoder::clearBuffers},
};

void PrinterDecoder::feed(std::string_view bytes) {
  for (char c : bytes) feedByte(static_cast<uint8_t>(c));
}

void PrinterDecoder::reset() {
  command_.clear();
  initialise({});
}

void PrinterDecoder::feedByte(uint8_t b) {
  if (!command_.empty()) {
    continueCommand(b);
  } else if (startsCommand(b)) {
    command_.push_back(static_cast<char>(b));
  } else {
    text(b);
  }
}

void PrinterDecoder::continueCommand(uint8_t b) {
  command_.push_back(static_cast<char>(b));
  for (const Command& c : kCommands) {
    const size_t known = std::min(c.prefix.size(), command_.size());
    if (command_.size() > c.length || c.prefix.substr(0, known) != command_.substr(0, known)) {
      continue;
    }
    if (command_.size() == c.length) {
      const std::string bytes = std::exchange(command_, std::string());
      (this->*c.run)(bytes);
    }
    return;
  }
  // No command starts like this. A byte that starts a command of its own
  // begins the next one; everything before it is shown as unknown.
  std::string bad = std::exchange(command_, std::string());
  if (startsCommand(b)) {
    bad.pop_back();
    command_.push_back(static_cast<char>(b));
  }
  for (char c : bad) addUnknown(static_cast<uint8_t>(c));
}

void PrinterDecoder::text(uint8_t b) {
  if (b == kLineFeed) {
    endLine();
    return;
  }
  // NUL is ignored, as printers do; it reaches the printer at the end of a
  // text that fills its whole field (a full registration number).
  if (b == 0) return;
  if ((b < 0x20 && b != kTab) || b == 0x7F) {
    addUnknown(b);
    return;
  }
  Glyph g;
  g.style = style_;
  g.dots = (style_.fontB ? kFontBDots : kFontADots) * (style_.doubleWidth ? 2 : 1);
  // The roll shows a tab as one space.
  if (b == kTab) {
    g.text = " ";
  } else {
    g.text = cp866ToUtf8(std::string(1, static_cast<char>(b)));
  }
  addGlyph(std::move(g));
}

void PrinterDecoder::addGlyph(Glyph glyph) {
  if (line_.usedDots() + glyph.dots > kLineDots) endLine();
  line_.glyphs.push_back(std::move(glyph));
}

void PrinterDecoder::addUnknown(uint8_t b) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "<%02X>", b);
  Glyph g;
  g.text = hex;
  g.style = style_;
  g.unknown = true;
  line_.glyphs.push_back(std::move(g));
}

void PrinterDecoder::endLine() {
  line_.alignment = alignment_;
  listener_.printLine(line_);
  line_.glyphs.clear();
}

void PrinterDecoder::initialise(std::string_view) {
  line_.glyphs.clear();
  style_ = GlyphStyle();
  alignment_ = Alignment::kLeft;
  lineSpacing_ = kDefaultLineSpacing;
  codeTable_ = 0;
}

void PrinterDecoder::align(std::string_view bytes) {
  // 0..2, or the digits '0'..'2'; other values change nothing.
  const uint8_t n = byteAt(bytes, 2);
  if (n <= 2) alignment_ = static_cast<Alignment>(n);
  if (n >= '0' && n <= '2') alignment_ = static_cast<Alignment>(n - '0');
}

void PrinterDecoder::setLineSpacing(std::string_view bytes) {
  lineSpacing_ = byteAt(bytes, 2);
}

void PrinterDecoder::setMode(std::string_view bytes) {
  const uint8_t m = byteAt(bytes, 2);
  style_.fontB = m & kModeFontB;
  style_.bold = m & kModeBold;
  style_.doubleHeight = m & kModeDoubleHeight;
  style_.doubleWidth = m & kModeDoubleWidth;
  style_.underline = m & kModeUnderline;
}

void PrinterDecoder::cutPaper(std::string_view) {
  // Whatever is still in the line buffer is printed before the knife.
  if (!line_.glyphs.empty()) endLine();
  listener_.cut();
}

void PrinterDecoder::selectCodeTable(std::string_view bytes) {
  codeTable_ = byteAt(bytes, 2);
}

void PrinterDecoder::setReverse(std::string_view bytes) {
  style_.reverse = byteAt(bytes, 2) & 1;
}

void PrinterDecoder::ignore(std::string_view) {}

void PrinterDecoder::requestStatus(std::string_view bytes) {
  listener_.statusRequest(byteAt(bytes, 2));
}

void PrinterDecoder::clearBuffers(std::string_view) {
  line_.glyphs.clear();
}

}  // namespace fr
