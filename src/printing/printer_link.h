// The core's connection to the built-in receipt printer on its serial line:
// rendered forms, raw bytes and a few fixed command sequences go out, the
// paper-sensor status byte comes back and is kept in the printer bits of the
// device status (0x1000 silent, 0x2000 paper low, 0x4000 paper out).
//
// The link always has its port, the line it was made with; only a link made
// without one (an empty path) has none, and then every operation answers 53
// and writes nothing. The line may be closed: before the first ensureOpen,
// and after an attempt to open it again failed. Every operation that talks
// to the printer opens a closed line first, and reset closes and reopens it
// each time, so a line that failed to reopen is tried again by the next
// operation instead of staying shut.
//
// Only the core thread uses a link.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "serial/serialport.h"

namespace fr {

class PrinterLink {
 public:
  // Printer answer codes.
  static constexpr int kReady = 0;
  static constexpr int kNotAnswering = 53;
  static constexpr int kPaperOut = 54;

  // Waits between status attempts and while the printer resets.
  using Pause = std::function<void(std::chrono::milliseconds)>;

  // The link's own waits. They bound how long a command that prints can
  // take when the printer fails (core/answer_time.h).
  static constexpr int kStatusAttempts = 5;
  static constexpr std::chrono::milliseconds kReadTimeout{200};
  static constexpr std::chrono::milliseconds kSilencePause{100};
  static constexpr int kResetTries = 10;
  static constexpr std::chrono::milliseconds kFirstResetPause{500};
  static constexpr std::chrono::milliseconds kResetPause{200};
  // A status query of a printer that does not answer: each attempt waits
  // out the read timeout and the pause.
  static constexpr std::chrono::milliseconds kSilentStatus =
      kStatusAttempts * (kReadTimeout + kSilencePause);
  // A reset of a printer that does not answer: its pauses and a silent
  // query after each.
  static constexpr std::chrono::milliseconds kSilentReset =
      kFirstResetPause + (kResetTries - 1) * kResetPause + kResetTries * kSilentStatus;
  // A checked print that fails: its status query, then the reset.
  static constexpr std::chrono::milliseconds kFailedPrint = kSilentStatus + kSilentReset;

  // The printer line at 57600 baud, 8N1, echo off, 200 ms read timeout;
  // closed until ensureOpen or reset. pause sleeps unless a test gives one.
  explicit PrinterLink(std::string device, Pause pause = nullptr);
  PrinterLink(const PrinterLink&) = delete;
  PrinterLink& operator=(const PrinterLink&) = delete;

  // Whether the link was made with a line.
  bool hasPort() const { return !port_.device().empty(); }
  // Whether the line is open now.
  bool isOpen() const { return port_.isOpen(); }

  // Opens the line when it is not open; a failed open leaves it closed, to
  // be tried again by the next operation.
  void ensureOpen();

  // Asks for the paper status up to five times and updates the printer
  // bits: 0 ready (paper may be low), 54 paper out, 53 no answer (also
  // when the line cannot be opened).
  int status();

  // Closes and reopens the line, clears the printer's buffers and
  // initialises it, then waits for it to report ready (up to ten status
  // queries); the last status. A line that does not open again gives 53 at
  // once.
  int reset();

  // The print preamble (code table 7, CP866), then the bytes. Without check
  // 0; with check the status afterwards, resetting the printer when it is
  // not 0. 53 when the line cannot be opened: nothing was printed.
  int print(std::string_view bytes, bool check);

  // The bytes unchanged: 0 when all were written (nothing to write counts),
  // 53 without a port, on a line that cannot be opened, or when the write
  // failed or stopped short.
  int writeRaw(std::string_view bytes);

  // Line spacing 255, a line feed, cut; 0 or 53 like writeRaw.
  int feedAndCut();

 private:
  // Opens a closed line; whether it is open.
  bool lineOpen();
  // Raises the silent bit; 53.
  static int notAnswering();
  // Drops bytes that arrived after an earlier status query gave up, so that
  // they do not answer the next one.
  void discardInput();
  // Updates the printer bits from the status byte; the answer code.
  static int applyStatusByte(uint8_t status);

  rs::SerialPort port_;
  Pause pause_;
};

}  // namespace fr
