/*
 * A wake-up is one byte that nothing here reads back, so the read end stays readable for later
 * polls.
 */
#include "sim/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace fr {

WakePipe::WakePipe() {
  int fds[2];
  // Non-blocking, so that wake() cannot stall on a full pipe.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
}

WakePipe::~WakePipe() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void WakePipe::wake() {
  char b = 0;
  while (::write(write_, &b, 1) < 0 && errno == EINTR) {
  }
}

bool WakePipe::waitMs(int ms) const {
  struct pollfd p = {read_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace fr
