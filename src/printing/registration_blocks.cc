/*
 * Turns registration data into two small-font printer blocks; each checks validity first, because
 * renderLines emits a preamble even for no lines and only the early return gives an empty string.
 */
#include "printing/registration_blocks.h"

#include <vector>

#include "printing/cp866.h"
#include "printing/render.h"
#include "printing/text_style.h"

namespace fr {
namespace {

constexpr uint8_t kSmallFont = 1;

}  // namespace

std::string registrationHeader(const RegData& reg) {
  if (!reg.isValid()) return std::string();
  std::vector<std::string> lines;
  for (size_t i = 0; i < RegData::kTexts; ++i) lines.push_back(reg.registrationText(i));
  return renderLines(TextStyle::of(kSmallFont, TextStyle::kCentre), lines, false);
}

std::string registrationFooter(const RegData& reg, bool cut) {
  if (!reg.isValid()) return std::string();
  // The TAB sends the number to the right margin when the line is shorter than the paper.
  const std::vector<std::string> lines = {
      cp866("ИНН\t") + reg.taxpayerNumberText(),
      cp866("ФН\t") + reg.registrationNumberText(),
  };
  return renderLines(TextStyle::of(kSmallFont, TextStyle::kOrdinary), lines, cut);
}

}  // namespace fr
