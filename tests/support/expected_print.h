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

// The shared blocks of a document made with SealedIdentity's records and
// testCashier(): the opening block under a title, and the closing block
// (registration footer, date and document lines, sign line with a cut).
std::string expectedOpening(const std::string& utf8Title);
std::string expectedClosing(uint32_t docNumber, uint32_t dateTime, const std::string& signDigits);

}  // namespace fr::testing
