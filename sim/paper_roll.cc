#include "sim/paper_roll.h"

namespace fr {
namespace {

// Spaces in front of a line: all of the free paper for right alignment,
// half of it for centring.
std::string indent(const PrintedLine& line) {
  int charDots = 0;
  for (const Glyph& g : line.glyphs) {
    if (!g.unknown) {
      charDots = g.dots;
      break;
    }
  }
  if (charDots == 0 || line.alignment == Alignment::kLeft) return std::string();
  int free = PrinterDecoder::kLineDots - line.usedDots();
  if (line.alignment == Alignment::kCentre) free /= 2;
  return std::string(static_cast<size_t>(free / charDots), ' ');
}

}  // namespace

std::string paperText(const PrintedLine& line) {
  std::string out = indent(line);
  for (const Glyph& g : line.glyphs) out += g.text;
  return out;
}

}  // namespace fr
