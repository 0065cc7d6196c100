/*
 * Opens a terminal device, switches it to raw mode and hands the descriptor to a SerialLine. A
 * failure at any step leaves no descriptor open and puts the reason in the caller's error text.
 */
#include "tools/host/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace fr::host {
namespace {

bool configure(int fd) {
  struct termios tio = {};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With both at 0 a read returns at once with whatever has arrived, so waiting has to be done
  // outside read.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

std::unique_ptr<SerialLine> SerialLine::open(const std::string& path, std::string* error) {
  // Non-blocking, so that a line without carrier cannot hang the open.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return nullptr;
  }
  if (!isatty(fd) || !configure(fd)) {
    *error = path + " is not a serial line";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialLine>(new SerialLine(fd));
}

// Drops bytes received but not yet read; output still queued is kept.
void SerialLine::discardInput() {
  tcflush(fd(), TCIFLUSH);
}

}  // namespace fr::host
