// The byte line between the host and the register, as the client sees it.
#pragma once

#include <string>
#include <string_view>

namespace fr::host {

class HostLine {
 public:
  virtual ~HostLine() = default;

  // Writes every byte; false when the line fails.
  virtual bool write(std::string_view bytes) = 0;

  // Waits up to timeoutMs for bytes and appends what arrived to *out (maybe
  // nothing). False when the line fails.
  virtual bool read(std::string* out, int timeoutMs) = 0;

  // Drops what has arrived and not been read.
  virtual void discardInput() = 0;
};

}  // namespace fr::host
