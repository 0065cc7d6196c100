// Where the host line is: the one text a POS configures. A serial device
// (or the simulator's pseudo-terminal), the simulator's directory (its host
// link DIR/host), or tcp:HOST:PORT ([::1] for an IPv6 address).
#pragma once

#include <memory>
#include <string>

#include "tools/host/host_line.h"

namespace fr::host {

// Opens the line; nullptr with *error set when it cannot be opened.
std::unique_ptr<HostLine> openHostPort(const std::string& port, std::string* error);

}  // namespace fr::host
