// The printed roll of the virtual printer in the two forms the simulator
// writes: plain UTF-8 text, one text line per printed line with its
// alignment made of spaces, and an HTML page that shows fonts, bold, double
// size, reverse printing, alignment and cuts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/printer_decoder.h"

namespace fr {

// The text line of a printed line, without a line end: centred and
// right-aligned lines get the spaces of their free paper in front, counted
// in characters of the line's first character.
std::string paperText(const PrintedLine& line);

// The text line that marks a cut.
inline constexpr char kCutLine[] = "--- cut ---";

// The roll as a page: lines and cuts are added as they are printed and
// page() gives the whole document. The page only grows at one place, just
// before its tail, so a page written once can be kept up to date by
// writing takeNew() and the tail where its tail was.
class PaperPage {
 public:
  void addLine(const PrintedLine& line);
  void addCut();
  std::string page() const;

  // The lines and cuts added since the last call, as page text.
  std::string takeNew();
  // What follows the last line of every page.
  static std::string_view tail();

 private:
  std::vector<std::string> body_;  // one element of the page per line or cut
  size_t taken_ = 0;               // elements of body_ that takeNew() gave
};

}  // namespace fr
