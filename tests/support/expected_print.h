// Expected printer bytes, built from the text lines a test expects on paper:
// one form of the given style (font field, flag byte) holding the lines,
// given in UTF-8 and converted to CP866, rendered like the program does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fr::testing {

std::string expectedForm(uint8_t font, uint8_t flags, const std::vector<std::string>& utf8Lines,
                         bool cut = false);

}  // namespace fr::testing
