// The bridge's end of the register's host line: opened when first needed,
// and again after it failed, so that a register that went away (unplugged,
// the simulator restarted) is found again by the next request.
#pragma once

#include <memory>
#include <string>

#include "tools/host/host_line.h"

namespace fr::bridge {

class RegisterLine {
 public:
  // port: a serial device, the simulated register's directory (its DIR/host
  // is the line), or tcp:HOST:PORT.
  explicit RegisterLine(std::string port) : port_(std::move(port)) {}

  // The open line; nullptr with *error, the reason, when it cannot be opened.
  host::HostLine* get(std::string* error);

  // Closes a line an exchange found failed, so that get() opens it anew.
  void drop() { line_.reset(); }

 private:
  std::string port_;
  std::unique_ptr<host::HostLine> line_;
};

}  // namespace fr::bridge
