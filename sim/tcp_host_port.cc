#include "sim/tcp_host_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace fr {
namespace {

constexpr char kListenOption[] = "--listen";
constexpr int kMaxPort = 65535;

// Writes everything, waiting while the far side is full; false when it failed.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    // The line is no socket, so send() fails on it with ENOTSOCK and write() takes over. Clients
    // stay with send(), whose MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

// Moves what is there from one side to the other; false when either failed
// or the reading side closed.
bool pass(int from, int to) {
  char buf[4096];
  ssize_t n = ::read(from, buf, sizeof buf);
  if (n > 0) return writeAll(to, buf, static_cast<size_t>(n));
  // A read of 0 is the end of the stream and gives false; EAGAIN only means nothing is there yet.
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

}  // namespace

TcpHostPort::~TcpHostPort() {
  if (thread_.joinable()) {
    // The thread polls without a timeout, so it must be woken before the join; listen_ is closed
    // afterwards because the thread uses it until then.
    stop_.wake();
    thread_.join();
  }
  if (listen_ >= 0) ::close(listen_);
}

bool TcpHostPort::start(uint16_t port, std::string* error) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_ < 0 || setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(listen_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_, 1) != 0 ||
      getsockname(listen_, reinterpret_cast<struct sockaddr*>(&a), &len) != 0 || !stop_.ok()) {
    *error = "listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  // getsockname() has put the bound port into a, so a request for port 0 yields the number the
  // system chose.
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void TcpHostPort::serve() {
  for (;;) {
    struct pollfd p[2] = {{stop_.readFd(), POLLIN, 0}, {listen_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[0].revents != 0) return;
    // After EINTR both revents are still 0, so this simply polls again.
    if ((p[1].revents & POLLIN) == 0) continue;
    int client = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) continue;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    relay(client);
    ::close(client);
  }
}

void TcpHostPort::relay(int client) {
  // Opened for each client, so that no one holds the line between clients.
  int line = ::open(hostSide_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line < 0) return;
  for (;;) {
    struct pollfd p[4] = {
        {stop_.readFd(), POLLIN, 0}, {client, POLLIN, 0}, {line, POLLIN, 0}, {listen_, POLLIN, 0}};
    if (::poll(p, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents != 0) break;
    if (p[1].revents != 0 && !pass(client, line)) break;
    if (p[2].revents != 0 && !pass(line, client)) break;
    if (p[3].revents != 0) refuseWaiting();
  }
  ::close(line);
}

void TcpHostPort::refuseWaiting() {
  int other = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (other >= 0) ::close(other);
}

bool takeListenOption(std::vector<char*>* args, int* port, std::string* error) {
  *port = -1;
  for (size_t i = 0; i < args->size(); ++i) {
    if (std::string_view((*args)[i]) != kListenOption) continue;
    char* end = nullptr;
    const char* value = i + 1 < args->size() ? (*args)[i + 1] : nullptr;
    long n = value == nullptr ? -1 : std::strtol(value, &end, 10);
    // "80x" stops at the x and is refused, as is 65536; an empty value needs its own test because
    // strtol() leaves end on its terminator.
    if (value == nullptr || *value == '\0' || *end != '\0' || n < 0 || n > kMaxPort) {
      *error = "--listen needs a port number, 0 to 65535 (0: any free port)";
      return false;
    }
    *port = static_cast<int>(n);
    args->erase(args->begin() + static_cast<std::ptrdiff_t>(i),
                args->begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  return true;
}

}  // namespace fr
