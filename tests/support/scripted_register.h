// A register played by a script on a real pseudo-terminal (posix_openpt), for tests of
// the host side: the code under test opens port(); a thread reads what it
// sends (request frames and the resend byte 0x05) and writes back whatever
// the handler answers.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pseudo_terminal.h"
#include "tools/host/frame.h"

namespace fr::test {

class ScriptedRegister {
 public:
  struct Event {
    bool resend = false;    // the byte 0x05
    host::Request request;  // otherwise a request frame
  };
  // The bytes to write back for an event; empty for silence.
  using Handler = std::function<std::string(const Event&)>;

  explicit ScriptedRegister(Handler handler);
  ~ScriptedRegister();
  ScriptedRegister(const ScriptedRegister&) = delete;
  ScriptedRegister& operator=(const ScriptedRegister&) = delete;

  // The slave side's path; empty when no pseudo-terminal could be made.
  const std::string& port() const { return pty_.slavePath(); }

  std::vector<Event> events() const;
  // Every byte that arrived, in order.
  std::string received() const;
  int requests() const;
  int resends() const;

 private:
  void loop();

  PseudoTerminal pty_;
  Handler handler_;
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A handler that answers every request with the code and data the function
// gives for it, carrying the request's id; resends get nothing.
ScriptedRegister::Handler answering(
    std::function<std::pair<uint8_t, std::string>(const host::Request&)> answer);

}  // namespace fr::test
