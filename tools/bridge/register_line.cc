/*
 * Opens the host line on demand; after a failed open the next call tries again.
 */
#include "tools/bridge/register_line.h"

#include "tools/host/host_port.h"

namespace fr::bridge {

host::HostLine* RegisterLine::get(std::string* error) {
  if (!line_) line_ = host::openHostPort(port_, error);
  return line_.get();
}

}  // namespace fr::bridge
