#include "tools/host/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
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
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Waits for the descriptor; false on timeout or failure.
bool waitFor(int fd, short events, int timeoutMs) {
  struct pollfd p = {fd, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  return n > 0;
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

SerialLine::~SerialLine() {
  ::close(fd_);
}

bool SerialLine::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitFor(fd_, POLLOUT, 1000)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool SerialLine::read(std::string* out, int timeoutMs) {
  if (!waitFor(fd_, POLLIN, timeoutMs)) return true;  // nothing arrived in time
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    out->append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

void SerialLine::discardInput() {
  tcflush(fd_, TCIFLUSH);
}

}  // namespace fr::host
