// The simulated register's directory (see SimBoard): what the simulator
// creates before the register starts.
#pragma once

#include <string>

namespace fr {

// Makes what is missing: the directory itself, DIR/nv/, and DIR/eeprom as an
// erased identity memory (4096 bytes of 0xFF). The card directory DIR/card/
// is made only on the very first start, when DIR/eeprom did not exist yet:
// the card is present exactly when that directory exists, so a card the
// user took out (removed the directory) stays out. False with *error set
// when something could not be made.
bool prepareSimDirectory(const std::string& dir, std::string* error);

}  // namespace fr
