// The printed blocks that show a registration: the header with the three
// registration texts and the footer with the taxpayer and registration
// numbers. Documents, reports and the greeting print them; both are empty
// for a record that holds no registration.
#pragma once

#include <string>

#include "config/reg_data.h"

namespace fr {

// The three registration texts, one centred line each; no cut.
std::string registrationHeader(const RegData& reg);

// "ИНН" and "ФН" lines with the taxpayer and registration numbers; the cut
// after them when asked.
std::string registrationFooter(const RegData& reg, bool cut);

}  // namespace fr
