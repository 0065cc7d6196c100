// A real pseudo-terminal for tests of the serial lines: the code under test
// opens the slave by its path, the test plays the far end on the master.
#pragma once

#include <string>
#include <string_view>

namespace fr::test {

class PseudoTerminal {
 public:
  // Fails the current test (and leaves ok() false) when no pair can be made.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }
  // The master descriptor (blocking), for a far end that polls it itself.
  int master() const { return master_; }

  // Writes all bytes to the master.
  bool write(std::string_view bytes);

  // Reads from the master until n bytes have arrived or nothing more comes
  // for timeoutMs; returns what arrived.
  std::string read(size_t n, int timeoutMs = 2000);

  // Closes the master: the slave side sees a hang-up.
  void closeMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace fr::test
