// The simulated register's receipt printer. It sits on the master side of
// the pseudo-terminal that the register opens as its printer line and, on
// its own thread, decodes what arrives (sim/printer_decoder.h):
//
//   DIR/paper.bin    every byte received, in order, appended
//   DIR/paper.txt    the roll as UTF-8 text, appended: one line per printed
//                    line and "--- cut ---" at each cut
//   DIR/paper.html   what this printer object printed, as a page, brought
//                    up to date when the line goes quiet after printing and
//                    before a status request is answered; made anew with
//                    the object's first line, then grown in place
//
// A status request (GS r 1) is answered from DIR/printer.state, read at
// every request: "ready" (also when the file is missing, empty or holds
// anything else) 0x00, "paper-low" 0x03, "paper-out" 0x0C, "silent" no
// answer. Other GS r requests get no answer. A silent printer is off:
// the bytes that reach it go to DIR/paper.bin only, and it is back on with
// its defaults and nothing of them. A printer out of paper takes commands
// and answers, but prints nothing of what it is sent until paper is back.
//
// Use: make the pseudo-terminal, give its slave's path to the board as the
// printer line, and
//   VirtualPrinter printer(masterFd, dir);
//   printer.start();
// before the register opens the line; stop() (or destruction) ends it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "sim/paper_page.h"
#include "sim/paper_roll.h"
#include "sim/printer_decoder.h"
#include "sim/wake_pipe.h"

namespace fr {

class VirtualPrinter : private PrinterListener {
 public:
  // Takes over masterFd (closed with the printer); dir is the simulator's
  // directory and must exist.
  VirtualPrinter(int masterFd, std::string dir);
  ~VirtualPrinter() override;
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;

  // Starts the printer's thread; false when it runs already or cannot start.
  bool start();
  // Ends the thread; the master stays open until destruction.
  void stop();

 private:
  // The answer to a status request for a printer.state text; none when
  // the printer is silent.
  static std::string statusAnswer(std::string_view state);

  // Keeps the bytes read from the line, then decodes them.
  void receive(std::string_view bytes);
  void run();
  // Waits briefly for a register to open the line; false when stopped.
  bool waitForSlave();

  void printLine(const PrintedLine& line) override;
  void cut() override;
  void statusRequest(uint8_t n) override;

  void appendText(const std::string& line);
  // Brings DIR/paper.html up to date.
  void writePage();
  // Writes the whole page afresh and keeps it open to grow it.
  void makePage();
  void closePage();

  int master_;
  std::string dir_;
  std::optional<WakePipe> wake_;  // woken by stop() to end the thread
  std::ofstream bin_;
  std::ofstream text_;
  PrinterDecoder decoder_;
  PaperPage page_;
  bool switchedOff_ = false;  // bytes were lost to a silent printer
  bool paperOut_ = false;     // the bytes being decoded came while out of paper
  bool pageBehind_ = false;   // lines or cuts not yet on the page
  int pageFd_ = -1;           // DIR/paper.html once made
  off_t pageEnd_ = 0;         // where its tail starts
  std::thread thread_;
};

}  // namespace fr
