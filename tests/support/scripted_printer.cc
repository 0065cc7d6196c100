/*
 * Runs play() on its own thread, which collects bytes from the master side and answers when they
 * end in a status request. The test's thread sets the script and reads the results; mutex_ guards
 * what the two share.
 */
#include "tests/support/scripted_printer.h"

#include <chrono>
#include <utility>

namespace fr::test {

// thread_ is declared last, so the members play() uses exist before it starts.
ScriptedPrinter::ScriptedPrinter() : thread_([this] { play(); }) {}

ScriptedPrinter::~ScriptedPrinter() {
  hangUp();
}

void ScriptedPrinter::setScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

void ScriptedPrinter::answerAlways(char status) {
  setScript([status](int) { return std::string(1, status); });
}

int ScriptedPrinter::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string ScriptedPrinter::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string ScriptedPrinter::waitForBytes(size_t n) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A timeout is not reported; the caller sees it from the size returned.
  arrived_.wait_for(lock, std::chrono::seconds(2), [&] { return received_.size() >= n; });
  return received_;
}

void ScriptedPrinter::hangUp() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // Joined without the lock, which play() needs to see stop_, and before the master it reads is
  // closed.
  if (thread_.joinable()) thread_.join();
  pty_.closeMaster();
}

void ScriptedPrinter::play() {
  for (;;) {
    // Short reads, so that a stop is seen soon. Nothing is also what a line
    // without an open slave gives at once, hence the pause.
    const std::string byte = pty_.read(1, 10);
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      received_ += byte;
      if (!byte.empty() && received_.ends_with(kStatusRequest)) {
        ++requests_;
        // Called with mutex_ held, so a script must not call back into this object's locking
        // methods.
        if (script_) answer = script_(requests_);
      }
      if (!byte.empty()) arrived_.notify_all();
    }
    if (byte.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!answer.empty()) pty_.write(answer);
  }
}

}  // namespace fr::test
