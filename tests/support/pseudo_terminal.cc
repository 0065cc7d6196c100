/*
 * Owns the master end from construction until closeMaster or destruction, and passes bytes through
 * the time-limited helpers.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/support/fd_io.h"

namespace fr::test {

PseudoTerminal::PseudoTerminal() {
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname(fd) == nullptr) {
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  master_ = fd;
  slavePath_ = ptsname(fd);
}

PseudoTerminal::~PseudoTerminal() {
  closeMaster();
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Makes a second close do nothing, so the destructor can follow an explicit closeMaster without
  // closing a descriptor number reused elsewhere.
  master_ = -1;
}

bool PseudoTerminal::write(std::string_view bytes) {
  return writeAll(master_, bytes);
}

std::string PseudoTerminal::read(size_t n, int timeoutMs) {
  return readFor(master_, n, timeoutMs);
}

}  // namespace fr::test
