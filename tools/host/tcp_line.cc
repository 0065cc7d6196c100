/*
 * Resolves a host and port, tries the resulting addresses in order and wraps the first socket that
 * connects in a TcpLine. The socket stays non-blocking after the connect, and failed attempts
 * close their own descriptor.
 */
#include "tools/host/tcp_line.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fr::host {
namespace {

constexpr int kConnectTimeoutMs = 5000;

// A non-blocking connect bounded in time, so that an address that drops
// packets cannot hang the tool.
int connectTo(const struct addrinfo& a, std::string* error) {
  int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) {
    *error = strerror(errno);
    return -1;
  }
  int err = 0;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      // Assume a timeout first: if the wait ends without the socket becoming writable, this value
      // stands. Otherwise SO_ERROR replaces it with the real outcome of the connect, which is 0 on
      // success.
      err = ETIMEDOUT;
      socklen_t len = sizeof err;
      if (waitForFd(fd, POLLOUT, kConnectTimeoutMs))
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    }
  }
  if (err != 0) {
    *error = strerror(err);
    ::close(fd);
    return -1;
  }
  // Frames are small and answered one by one: send each at once.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::connect(const std::string& host, const std::string& port,
                                          std::string* error) {
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const std::string where = "tcp:" + host + ":" + port;
  if (int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); r != 0) {
    *error = "cannot connect to " + where + ": " + gai_strerror(r);
    return nullptr;
  }
  std::string why = "no address";
  int fd = -1;
  // Each address gets its own 5 second limit, so a name with three silent addresses can take 15
  // seconds. When all fail, why holds the reason of the last one.
  for (struct addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) fd = connectTo(*a, &why);
  freeaddrinfo(found);
  if (fd < 0) {
    *error = "cannot connect to " + where + ": " + why;
    return nullptr;
  }
  return std::unique_ptr<TcpLine>(new TcpLine(fd));
}

void TcpLine::discardInput() {
  char buf[4096];
  // Reads and drops until nothing is waiting (-1) or the peer has closed (0); MSG_DONTWAIT keeps
  // an idle line from blocking here.
  while (::recv(fd(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace fr::host
