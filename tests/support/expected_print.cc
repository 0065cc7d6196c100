#include "tests/support/expected_print.h"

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

}  // namespace fr::testing
