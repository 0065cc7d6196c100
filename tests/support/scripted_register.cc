/*
 * Plays the register on a thread of its own: loop() reads the master side, cuts the bytes into
 * request frames and resend bytes, records them as events and writes back what the handler
 * returns. The test's thread looks at copies of the record, taken under mu_.
 */
#include "tests/support/scripted_register.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "tools/host/commands.h"

namespace fr::test {

ScriptedRegister::ScriptedRegister(Handler handler) : handler_(std::move(handler)) {
  // Without a pseudo-terminal no thread starts and the handler is never called.
  if (pty_.ok()) thread_ = std::thread([this] { loop(); });
}

ScriptedRegister::~ScriptedRegister() {
  // loop() polls for at most 20 ms at a time, so it soon sees the flag.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScriptedRegister::loop() {
  host::FrameAssembler frames(host::kMaxRequestBody);
  while (!stop_) {
    struct pollfd p = {pty_.master(), POLLIN, 0};
    char buf[4096];
    ssize_t n = ::poll(&p, 1, 20) > 0 ? ::read(pty_.master(), buf, sizeof buf) : 0;
    if (n <= 0) {
      // A master whose slave is not open reports a hang-up at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    std::string bytes(buf, static_cast<size_t>(n));
    frames.append(bytes);
    std::vector<Event> arrived;
    std::string piece;
    host::FrameAssembler::Result r;
    // One read may bring several frames or part of one; the assembler keeps an unfinished rest for
    // the next read.
    while ((r = frames.next(&piece)) != host::FrameAssembler::Result::kIncomplete) {
      if (r == host::FrameAssembler::Result::kFrame) {
        Event e;
        // A frame whose body does not parse makes no event and gets no answer, but its bytes still
        // show in received().
        if (host::parseRequestBody(host::FrameAssembler::bodyOf(piece), &e.request)) {
          arrived.push_back(e);
        }
        continue;
      }
      for (char c : piece) {
        if (static_cast<uint8_t>(c) == host::kResendByte) arrived.push_back(Event{true, {}});
      }
    }
    {
      // Recorded before any answer is written, so a test that has its answer also finds the
      // request in events().
      std::lock_guard<std::mutex> lock(mu_);
      received_ += bytes;
      events_.insert(events_.end(), arrived.begin(), arrived.end());
    }
    for (const Event& e : arrived) {
      // Runs on this thread with mu_ released, so a handler may itself call events() or
      // requests().
      std::string answer = handler_(e);
      if (!answer.empty()) pty_.write(answer);
    }
  }
}

std::vector<ScriptedRegister::Event> ScriptedRegister::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

std::string ScriptedRegister::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

int ScriptedRegister::requests() const {
  int n = 0;
  for (const Event& e : events()) n += e.resend ? 0 : 1;
  return n;
}

int ScriptedRegister::resends() const {
  int n = 0;
  for (const Event& e : events()) n += e.resend ? 1 : 0;
  return n;
}

// The function runs on the register's thread, so state it shares with the test needs its own
// protection.
ScriptedRegister::Handler answering(
    std::function<std::pair<uint8_t, std::string>(const host::Request&)> answer) {
  return [answer](const ScriptedRegister::Event& e) -> std::string {
    if (e.resend) return std::string();
    auto [code, data] = answer(e.request);
    return host::answerFrame(code, e.request.id, data);
  };
}

}  // namespace fr::test
