// A host line on a file descriptor: the serial line and the TCP line write
// and read their bytes the same way and differ in how they are opened and
// how they drop pending input.
#pragma once

#include <string>
#include <string_view>

#include "tools/host/host_line.h"

namespace fr::host {

class FdLine : public HostLine {
 public:
  // Takes over fd, non-blocking. A socket is written with send, so that a
  // closed peer fails the write instead of raising SIGPIPE.
  FdLine(int fd, bool socket) : fd_(fd), socket_(socket) {}
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  bool write(std::string_view bytes) override;
  // False when the line failed or its far end closed.
  bool read(std::string* out, int timeoutMs) override;

 protected:
  int fd() const { return fd_; }

 private:
  int fd_;
  bool socket_;
};

// Waits for the descriptor; false on timeout or failure.
bool waitForFd(int fd, short events, int timeoutMs);

}  // namespace fr::host
