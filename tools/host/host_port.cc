/*
 * Chooses the kind of line from the port text: a tcp: prefix leads to a network connection,
 * anything else is a path to open as a serial line.
 */
#include "tools/host/host_port.h"

#include <sys/stat.h>

#include "tools/host/serial_line.h"
#include "tools/host/tcp_line.h"

namespace fr::host {
namespace {

constexpr char kTcpPrefix[] = "tcp:";

bool isDirectory(const std::string& path) {
  struct stat st;
  // A path that cannot be examined counts as no directory and is passed on unchanged, leaving the
  // error to the open.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "HOST:PORT" or "[V6]:PORT".
bool splitHostPort(const std::string& text, std::string* host, std::string* port) {
  // The last colon separates the port, so "[::1]:5555" gives "[::1]", then "::1" without brackets,
  // and "5555".
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  *host = text.substr(0, colon);
  *port = text.substr(colon + 1);
  if (host->front() == '[') {
    if (host->size() < 3 || host->back() != ']') return false;
    *host = host->substr(1, host->size() - 2);
  }
  return port->find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::unique_ptr<HostLine> openHostPort(const std::string& port, std::string* error) {
  if (port.rfind(kTcpPrefix, 0) == 0) {
    std::string host, service;
    // sizeof counts the closing zero byte, hence the minus 1: four characters are skipped.
    if (!splitHostPort(port.substr(sizeof kTcpPrefix - 1), &host, &service)) {
      *error = "bad port '" + port + "' (write tcp:HOST:PORT, e.g. tcp:127.0.0.1:5555)";
      return nullptr;
    }
    return TcpLine::connect(host, service, error);
  }
  return SerialLine::open(isDirectory(port) ? port + "/host" : port, error);
}

}  // namespace fr::host
