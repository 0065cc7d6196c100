/*
 * Moves bytes over a descriptor, using poll to sleep until it is ready, so an interrupted or short
 * transfer carries on.
 */
#include "tools/host/fd_line.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fr::host {

bool waitForFd(int fd, short events, int timeoutMs) {
  struct pollfd p = {fd, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  // Error and hang-up events also count as ready; the read or write that follows then meets the
  // failure.
  return n > 0;
}

FdLine::~FdLine() {
  ::close(fd_);
}

bool FdLine::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                        : ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // A full output buffer gets one second to drain. Bytes sent before a false return stay sent.
      if (!waitForFd(fd_, POLLOUT, 1000)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool FdLine::read(std::string* out, int timeoutMs) {
  if (!waitForFd(fd_, POLLIN, timeoutMs)) return true;  // nothing arrived in time
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    out->append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace fr::host
