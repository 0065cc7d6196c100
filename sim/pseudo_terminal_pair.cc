/*
 * Opens a master, unlocks and names its slave, then opens that slave and makes it raw, stopping at
 * the first step that fails. The constructor then completes the message and closes whatever was
 * opened.
 */
#include "sim/pseudo_terminal_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fr {

PseudoTerminalPair::PseudoTerminalPair() {
  if (!setUp()) {
    // Must come before closeAll(), whose close() calls may change errno.
    error_ += std::string(": ") + std::strerror(errno);
    closeAll();
  }
}

PseudoTerminalPair::~PseudoTerminalPair() {
  closeAll();
}

bool PseudoTerminalPair::setUp() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return failed("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return failed("grantpt");
  const char* name = ptsname(master_);
  if (name == nullptr) return failed("ptsname");
  // Copied at once, since ptsname() may return a static buffer that a later call overwrites.
  slavePath_ = name;
  int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return failed("O_NONBLOCK");

  heldSlave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (heldSlave_ < 0) return failed(slavePath_);
  struct termios tio;
  if (tcgetattr(heldSlave_, &tio) != 0) return failed("tcgetattr " + slavePath_);
  cfmakeraw(&tio);
  if (tcsetattr(heldSlave_, TCSANOW, &tio) != 0) return failed("tcsetattr " + slavePath_);
  return true;
}

bool PseudoTerminalPair::failed(const std::string& what) {
  error_ = what;
  return false;
}

void PseudoTerminalPair::closeAll() {
  if (heldSlave_ >= 0) ::close(heldSlave_);
  if (master_ >= 0) ::close(master_);
  // The -1 makes ok() false after a failed setup.
  heldSlave_ = -1;
  master_ = -1;
}

}  // namespace fr
