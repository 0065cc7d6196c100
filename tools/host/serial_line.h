// A serial device as the host line: 115200 baud, 8 data bits, no parity, one
// stop bit, raw. Also the simulated register's DIR/host, a pseudo-terminal.
#pragma once

#include <memory>
#include <string>

#include "tools/host/fd_line.h"

namespace fr::host {

class SerialLine : public FdLine {
 public:
  // Opens and configures the device; nullptr with *error set when the path
  // cannot be opened or is not a terminal.
  static std::unique_ptr<SerialLine> open(const std::string& path, std::string* error);

  void discardInput() override;

 private:
  explicit SerialLine(int fd) : FdLine(fd, false) {}
};

}  // namespace fr::host
