// The host line over TCP, for a POS that reaches the register (or the
// simulator's --listen port) through a network socket instead of a serial
// device. The bytes are the same frames as on the serial line.
#pragma once

#include <memory>
#include <string>

#include "tools/host/fd_line.h"

namespace fr::host {

class TcpLine : public FdLine {
 public:
  // Connects to host:port; nullptr with *error set when that fails.
  static std::unique_ptr<TcpLine> connect(const std::string& host, const std::string& port,
                                          std::string* error);

  void discardInput() override;

 private:
  explicit TcpLine(int fd) : FdLine(fd, true) {}
};

}  // namespace fr::host
