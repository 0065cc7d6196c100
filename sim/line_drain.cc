#include "sim/line_drain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace fr {
namespace {
constexpr int kBackOffMs = 100;
}  // namespace

LineDrain::LineDrain(int fd) : fd_(fd) {
  if (stop_.ok()) thread_ = std::thread([this] { drain(); });
}

LineDrain::~LineDrain() {
  if (!thread_.joinable()) return;
  stop_.wake();
  thread_.join();
}

void LineDrain::drain() {
  for (;;) {
    struct pollfd p[2] = {{stop_.readFd(), POLLIN, 0}, {fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents != 0) return;
    char buf[4096];
    bool gotBytes = (p[1].revents & POLLIN) != 0 && ::read(fd_, buf, sizeof buf) > 0;
    // A hang-up with nothing to read would wake the poll at once: back off.
    if (!gotBytes && stop_.waitMs(kBackOffMs)) return;
  }
}

}  // namespace fr
