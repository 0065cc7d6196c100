/*
 * Builds the exact bytes a test expects on the printer, using the same PrintForm and cp866 code
 * that the program provides. Each block with its own style is a separate rendered form, and the
 * forms are joined in printing order.
 */
#include "tests/support/expected_print.h"

#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr::testing {

std::string expectedForm(uint8_t font, uint8_t flags, const std::vector<std::string>& utf8Lines,
                         bool cut) {
  PrintForm form;
  form.setStyle(TextStyle::of(font, flags));
  for (const std::string& line : utf8Lines) form.addLine(cp866(line));
  return form.render(cut);
}

std::string expectedOpening(const std::string& utf8Title) {
  return expectedForm(1, 0x04, {"OOO ROMASHKA", "MOSKVA, UL. LENINA, 1", "MAGAZIN 7"}) +
         expectedForm(1, 0x0C, {utf8Title}) + expectedForm(1, 0x01, {"КАССИР\tИванова"});
}

std::string expectedClosing(uint32_t docNumber, uint32_t dateTime, const std::string& signDigits) {
  // A full registration number field prints with the zero byte that ends
  // its text.
  return expectedForm(1, 0x01, {"ИНН\t7712345678", std::string("ФН\t0000000001234567") + '\0'}) +
         expectedForm(1, 0x01,
                      {"ДАТА\t" + formatTime(dateTime, "%d.%m.%Y %H:%M:%S"),
                       "ФД " + std::to_string(docNumber) + "\tFR-TEST 0000012345"}) +
         expectedForm(0, 0x4C, {"ФП " + signDigits}, true);
}

}  // namespace fr::testing
