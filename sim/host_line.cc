/*
 * Starts the relay between the two masters only when both pairs were made; error() looks in that
 * same order.
 */
#include "sim/host_line.h"

namespace fr {

HostLine::HostLine() {
  if (register_.ok() && host_.ok()) {
    relay_ = std::make_unique<ByteRelay>(register_.master(), host_.master());
  }
}

std::string HostLine::error() const {
  if (!register_.ok()) return register_.error();
  if (!host_.ok()) return host_.error();
  if (!ok()) return "the relay thread could not be started";
  return std::string();
}

}  // namespace fr
