/*
 * Moves whole strings through a descriptor, polling before each call and looping over partial
 * transfers. The time limit applies to each wait, so a slow but steady peer can take longer in
 * total.
 */
#include "tests/support/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace fr::test {

bool writeAll(int fd, std::string_view bytes, int timeoutMs) {
  while (!bytes.empty()) {
    struct pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string readFor(int fd, size_t n, int timeoutMs) {
  std::string out;
  while (out.size() < n) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    char buf[4096];
    // Never asks beyond n, so later bytes stay for the next call.
    ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

}  // namespace fr::test
