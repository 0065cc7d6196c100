// Frames as annotated hexadecimal lines, for the tool's --trace output.
#pragma once

#include <string>

#include "tools/host/host_client.h"

namespace fr::host {

// One line without a line end, for example
//   >> 04 | len 0b 00 (11) | cmd 15 (21 open receipt) | id 2a 00 00 00 (42) |
//      payload 14 ** ** ** ** 00 | crc 5f 3a
// ">>" for what the host sends, "<<" for what it receives. Passwords and the
// device key show as "**".
std::string traceLine(const LineEvent& event);

}  // namespace fr::host
