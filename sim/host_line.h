// The simulated host line: two pseudo-terminal pairs joined by a relay. The
// register opens the slave of the first (registerSide) as a real serial
// device; the POS opens the slave of the second (hostSide). Both slaves are
// raw and held open by the line itself, so either program may close and
// reopen its side without hanging the line up.
#pragma once

#include <memory>
#include <string>

#include "sim/byte_relay.h"
#include "sim/pseudo_terminal_pair.h"

namespace fr {

class HostLine {
 public:
  HostLine();
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  // On failure error() says why.
  bool ok() const { return relay_ != nullptr && relay_->ok(); }
  std::string error() const;

  const std::string& registerSide() const { return register_.slavePath(); }
  const std::string& hostSide() const { return host_.slavePath(); }

 private:
  PseudoTerminalPair register_;
  PseudoTerminalPair host_;
  std::unique_ptr<ByteRelay> relay_;
};

}  // namespace fr
