// The printed roll of the virtual printer as plain UTF-8 text: one text line
// per printed line, with its alignment made of spaces. The page is
// sim/paper_page.h.
#pragma once

#include <string>

#include "sim/printer_decoder.h"

namespace fr {

// The text line of a printed line, without a line end: centred and
// right-aligned lines get the spaces of their free paper in front, counted
// in characters of the line's first character.
std::string paperText(const PrintedLine& line);

// The text line that marks a cut.
inline constexpr char kCutLine[] = "--- cut ---";

}  // namespace fr
