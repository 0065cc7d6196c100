#include "sim/byte_relay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace fr {
namespace {

constexpr int kBackOffMs = 100;

// One direction: bytes read from `from` wait in pending until `to` takes
// them.
struct Direction {
  int from;
  int to;
  std::string pending;
};

// Reads what is there; false when the side failed (not merely empty).
bool pull(Direction& d) {
  char buf[4096];
  ssize_t n = ::read(d.from, buf, sizeof buf);
  if (n > 0) {
    d.pending.append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

void push(Direction& d) {
  ssize_t n = ::write(d.to, d.pending.data(), d.pending.size());
  if (n > 0) d.pending.erase(0, static_cast<size_t>(n));
}

}  // namespace

ByteRelay::ByteRelay(int a, int b) : a_(a), b_(b) {
  if (stop_.ok()) thread_ = std::thread([this] { relay(); });
}

ByteRelay::~ByteRelay() {
  if (!thread_.joinable()) return;
  stop_.wake();
  thread_.join();
}

void ByteRelay::relay() {
  Direction ab{a_, b_, {}};
  Direction ba{b_, a_, {}};
  for (;;) {
    struct pollfd p[3] = {{stop_.readFd(), POLLIN, 0}, {a_, 0, 0}, {b_, 0, 0}};
    if (ab.pending.size() < kMaxPending) p[1].events |= POLLIN;
    if (!ba.pending.empty()) p[1].events |= POLLOUT;
    if (ba.pending.size() < kMaxPending) p[2].events |= POLLIN;
    if (!ab.pending.empty()) p[2].events |= POLLOUT;
    if (::poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents != 0) return;
    bool failed = false;
    for (auto [revents, d] : {std::pair{p[1].revents, &ab}, std::pair{p[2].revents, &ba}}) {
      if ((revents & POLLIN) != 0) {
        failed = !pull(*d) || failed;
      } else if ((revents & (POLLHUP | POLLERR)) != 0) {
        failed = true;
      }
    }
    if ((p[2].revents & POLLOUT) != 0) push(ab);
    if ((p[1].revents & POLLOUT) != 0) push(ba);
    // A pty master with no slave open reports a hang-up on every poll: back
    // off until a slave is opened again instead of spinning.
    if (failed && stop_.waitMs(kBackOffMs)) return;
  }
}

}  // namespace fr
