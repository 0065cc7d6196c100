// Short names of the register's answer codes. Most codes mean the same for
// every command; a few mean something of their own for some commands, and
// those commands get their own name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fr::host {

// The name of an answer code to a command ("payments below the total");
// "unknown code" for a code the register never gives.
std::string_view answerCodeName(uint8_t command, uint8_t code);

// The number and the name: "47 payments below the total".
std::string answerCodeText(uint8_t command, uint8_t code);

}  // namespace fr::host
