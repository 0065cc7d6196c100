#include "tests/support/pseudo_terminal.h"

// The extended terminal settings come from the kernel headers, as in the
// serial port itself; they clash with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fr::test {
namespace {

// Only "not implemented" counts as missing; any other failure is left to the
// tests themselves to report.
bool probeLineSettings() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return true;
  bool available = true;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY) : -1;
  if (slave >= 0) {
    struct termios2 tio;
    available = ::ioctl(slave, TCGETS2, &tio) == 0 || errno != ENOSYS;
    ::close(slave);
  }
  ::close(master);
  return available;
}

}  // namespace

bool lineSettingsAvailable() {
  static const bool available = probeLineSettings();
  return available;
}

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
  master_ = -1;
}

bool PseudoTerminal::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string PseudoTerminal::read(size_t n, int timeoutMs) {
  std::string out;
  while (out.size() < n) {
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    char buf[4096];
    ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

}  // namespace fr::test
