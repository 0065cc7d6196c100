// The two printed blocks that carry the registration: the header (the three
// registration texts) that opens documents and the greeting, and the footer
// (taxpayer and registration numbers) that closes them. Both are empty for a
// register that holds no valid registration.
#pragma once

#include <string>

#include "config/reg_data.h"

namespace fr {

// The three registration texts in their stored order, one centred line each
// (font field 1, flag byte 0x04), rendered without cut.
std::string registrationHeader(const RegData& reg);

// "ИНН\t" and the taxpayer number, "ФН\t" and the registration number, as
// ordinary lines (font field 1, flag byte 0x01), with a cut when asked.
std::string registrationFooter(const RegData& reg, bool cut);

}  // namespace fr
