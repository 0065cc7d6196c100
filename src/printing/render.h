// Turns styled lines into printer bytes: a preamble of printer commands for
// the style, each line laid out to the paper width and ended by a line feed,
// and optionally a paper feed and cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "printing/text_style.h"

namespace fr {

// Line spacing 255, a line feed, cut: moves the last line past the knife.
inline constexpr std::string_view kFeedAndCut{"\x1B\x33\xFF\x0A\x1B\x69", 6};

// Alignment, line spacing, character mode and reverse printing of the style.
std::string renderPreamble(const TextStyle& style);

// The preamble, then each line laid out and followed by a line feed, then the
// feed and cut when `cut`.
std::string renderLines(const TextStyle& style, const std::vector<std::string>& lines, bool cut);

}  // namespace fr
