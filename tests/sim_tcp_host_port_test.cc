// The simulator's host line over TCP: one client at a time. A connection
// that comes while one is served is closed at once, and nothing it sent
// ever reaches the line, not even once the first client has gone.
#include "sim/tcp_host_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "sim/pseudo_terminal_pair.h"
#include "tests/support/fd_io.h"
#include "tests/support/line_settings.h"

namespace fr {
namespace {

int connectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Whether the far side closed the connection within two seconds.
bool closedByPeer(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

TEST(TcpHostPort, ASecondConnectionIsClosedAndWhatItSentNeverRuns) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  // The POS side of the host line; its master stands for the register.
  PseudoTerminalPair line;
  ASSERT_TRUE(line.ok()) << line.error();
  TcpHostPort tcp(line.slavePath());
  std::string error;
  ASSERT_TRUE(tcp.start(0, &error)) << error;

  const int first = connectTo(tcp.port());
  ASSERT_TRUE(sendAll(first, "A1"));
  EXPECT_EQ(test::readFor(line.master(), 2), "A1");

  const int second = connectTo(tcp.port());
  sendAll(second, "B1");  // may already find it closed
  EXPECT_TRUE(closedByPeer(second));
  ::close(second);

  // The first is still served, both ways.
  ASSERT_TRUE(test::writeAll(line.master(), "R1"));
  EXPECT_EQ(test::readFor(first, 2), "R1");
  ASSERT_TRUE(sendAll(first, "A2"));
  EXPECT_EQ(test::readFor(line.master(), 2), "A2");
  ::close(first);

  // The next client is served once the first has gone; the refused one's
  // bytes do not come after it.
  const int third = connectTo(tcp.port());
  ASSERT_TRUE(sendAll(third, "C1"));
  EXPECT_EQ(test::readFor(line.master(), 4, 300), "C1");
  ::close(third);
}

}  // namespace
}  // namespace fr
