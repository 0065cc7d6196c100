// The core's connection to the built-in receipt printer on its serial line:
// rendered forms, raw bytes and a few fixed command sequences go out, the
// paper-sensor status byte comes back and is kept in the printer bits of the
// device status (0x1000 silent, 0x2000 paper low, 0x4000 paper out).
//
// The link "has no port" while its serial port is not open: before the
// first ensureOpen, and whenever the last attempt to open the line failed.
// Without a port every operation answers 53 and writes nothing.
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

  // The printer line at 57600 baud, 8N1, echo off, 200 ms read timeout;
  // closed until ensureOpen or reset. pause sleeps unless a test gives one.
  explicit PrinterLink(std::string device, Pause pause = nullptr);
  PrinterLink(const PrinterLink&) = delete;
  PrinterLink& operator=(const PrinterLink&) = delete;

  bool hasPort() const { return port_.isOpen(); }

  // Opens the line when it is not open; a failed open leaves no port.
  void ensureOpen();

  // Asks for the paper status up to five times and updates the printer
  // bits: 0 ready (paper may be low), 54 paper out, 53 no answer.
  int status();

  // Reopens the line, clears the printer's buffers and initialises it, then
  // waits for it to report ready (up to ten status queries); the last status.
  int reset();

  // The print preamble (code table 7, CP866), then the bytes. Without check
  // 0; with check the status afterwards, resetting the printer when it is
  // not 0.
  int print(std::string_view bytes, bool check);

  // The bytes unchanged: 0 when all were written (nothing to write counts),
  // 53 without a port or when the write failed or stopped short.
  int writeRaw(std::string_view bytes);

  // Line spacing 255, a line feed, cut; 0 or 53 like writeRaw.
  int feedAndCut();

 private:
  // Drops bytes that arrived after an earlier status query gave up, so that
  // they do not answer the next one.
  void discardInput();
  // Updates the printer bits from the status byte; the answer code.
  static int applyStatusByte(uint8_t status);

  rs::SerialPort port_;
  Pause pause_;
};

}  // namespace fr
