// A pseudo-terminal pair for the simulated serial lines. The simulator keeps
// the master; the slave is what a serial program opens by its path. The
// pair also holds a descriptor on its own slave, so that the line does not
// hang up while the program on the slave side closes and reopens it, and
// puts the slave into raw mode at once, so that no byte meets a cooked line
// (echo, line editing) before that program configures it.
#pragma once

#include <string>

namespace fr {

class PseudoTerminalPair {
 public:
  // Makes the pair; on failure ok() is false and error() says why.
  PseudoTerminalPair();
  ~PseudoTerminalPair();
  PseudoTerminalPair(const PseudoTerminalPair&) = delete;
  PseudoTerminalPair& operator=(const PseudoTerminalPair&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& error() const { return error_; }

  // The master descriptor, non-blocking; it stays owned by the pair.
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

 private:
  bool setUp();
  // Records which step failed; errno still tells why.
  bool failed(const std::string& what);
  void closeAll();

  int master_ = -1;
  int heldSlave_ = -1;
  std::string slavePath_;
  std::string error_;
};

}  // namespace fr
