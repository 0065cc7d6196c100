// A receipt printer played by a test thread on the master side of a real
// pseudo-terminal: the code under test opens line() as its printer line.
// The printer keeps every byte it receives and answers each status request
// (GS r 1) with what the script gives for that request.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/pseudo_terminal.h"

namespace fr::test {

// The byte sequences the printer link sends, spelled out for expectations.
inline const std::string kStatusRequest("\x1D\x72\x01", 3);
inline const std::string kPrintPreamble("\x1D\x64\x00\x1D\x50\x00\x00\x1B\x74\x07", 10);
inline const std::string kClearAndInitialise("\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08\x1B\x40",
                                             12);
inline const std::string kAfterReset("\x1D\x64\x00\x1D\x50\x00\x00\x1B\x74\x07\x1D\x61\x00", 13);
inline const std::string kFeedAndCutBytes("\x1B\x33\xFF\x0A\x1B\x69", 6);

class ScriptedPrinter {
 public:
  // The answer to status request number n (counted from 1): the bytes the
  // printer sends back, none for silence.
  using Script = std::function<std::string(int n)>;

  // A silent printer until a script is given.
  ScriptedPrinter();
  ~ScriptedPrinter();
  ScriptedPrinter(const ScriptedPrinter&) = delete;
  ScriptedPrinter& operator=(const ScriptedPrinter&) = delete;

  const std::string& line() const { return pty_.slavePath(); }

  void setScript(Script script);
  // The same status byte to every request.
  void answerAlways(char status);

  // Status requests seen so far.
  int requests();
  // Every byte received so far.
  std::string received();
  // Waits up to two seconds for at least n received bytes; what arrived.
  std::string waitForBytes(size_t n);

  // Stops playing and closes the master: the line is hung up and every
  // further write of the link fails.
  void hangUp();

 private:
  void play();

  PseudoTerminal pty_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  Script script_;
  std::string received_;
  int requests_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace fr::test
