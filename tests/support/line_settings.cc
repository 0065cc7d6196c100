#include "tests/support/line_settings.h"

// The extended terminal settings come from the kernel headers, as in the
// serial port itself; they clash with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

}  // namespace fr::test
