// The host line served over TCP as well, for a POS that cannot open a
// pseudo-terminal: fiscal-sim DIR --listen PORT. It listens on 127.0.0.1
// only and joins one connection at a time to the POS side of the line, as
// if that client had opened DIR/host. A connection that comes while one is
// served is closed at once: held until the first closed, its requests
// would run when the POS that sent them may have given up on them (and
// reconnected). Like two programs on DIR/host, a TCP client and a POS on
// the pseudo-terminal must not talk to the register at once.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim/wake_pipe.h"

namespace fr {

class TcpHostPort {
 public:
  // hostSide: the path of the POS side of the host line.
  explicit TcpHostPort(std::string hostSide) : hostSide_(std::move(hostSide)) {}
  // Stops serving and closes the connection.
  ~TcpHostPort();
  TcpHostPort(const TcpHostPort&) = delete;
  TcpHostPort& operator=(const TcpHostPort&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and starts serving; false
  // with *error when the port cannot be had.
  bool start(uint16_t port, std::string* error);
  // The port listened on, once started.
  uint16_t port() const { return port_; }

 private:
  void serve();
  // Copies bytes both ways until the client closes or the port stops,
  // refusing every other connection meanwhile.
  void relay(int client);
  // Accepts the connection waiting and closes it.
  void refuseWaiting();

  std::string hostSide_;
  int listen_ = -1;
  uint16_t port_ = 0;
  WakePipe stop_;
  std::thread thread_;
};

// Takes "--listen PORT" out of the simulator's arguments: *port is the
// number, or -1 when the option is absent. False with *error for a missing
// or malformed number.
bool takeListenOption(std::vector<char*>* args, int* port, std::string* error);

}  // namespace fr
