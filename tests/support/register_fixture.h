// A whole register for tests that drive the core the way the host does: a
// CoreWorker on a SimBoard (seen through a FaultBoard) in a fresh directory DIR (card DIR/card/,
// non-volatile files DIR/nv/, an erased identity memory DIR/eeprom), with the
// virtual printer on a pseudo-terminal as its printer (its text roll is
// DIR/paper.txt, its status DIR/printer.state). The core is initialised as at
// power-on; call() sends one command and gives back its answer.
//
// The register's process-wide state (identity, status, settings, tables, the
// open document) is reset when the fixture is made, at each restart and when
// it is destroyed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/core_worker.h"
#include "fiscal/amount.h"
#include "fiscal/tlv.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "sim/virtual_printer.h"
#include "tests/support/fault_board.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"

namespace fr::testing {

// The answer code and data of one command.
struct Answer {
  int code = 255;
  std::string data;
  bool operator==(const Answer&) const = default;
};
void PrintTo(const Answer& answer, std::ostream* out);

// What a registration (command 8, its elements, command 9) sends.
struct Registration {
  std::string taxpayerNumber = "771234567890";                                 // 12 characters
  std::string registrationNumber = "0000000001234567";                         // 16 characters
  std::vector<std::string> texts = {"ООО РОМАШКА", "МОСКВА", "УЛ. ЛЕНИНА 1"};  // UTF-8
  // A tax rate: its rate word (kind in bits 14-15, hundredths of a percent
  // below) and its name (UTF-8).
  struct Rate {
    uint16_t word;
    std::string name;
  };
  // Slot i takes rates[i]: 20 % included, 10 % added, no tax.
  std::vector<Rate> rates = {
      {0x4000 | 2000, "НДС 20%"}, {0x8000 | 1000, "НДС 10%"}, {0x0000, "БЕЗ НДС"}};

  // The elements sent while the registration is open: the three texts, then
  // the tax rates (names converted to CP866).
  std::vector<TlvTag> elements() const;
  // The close command's data: taxpayer number, then registration number.
  std::string closeData() const;
};

// A receipt item (element 11059): name (UTF-8), price in kopecks, quantity,
// tax rate number; section and discount numbers when not 0, and a discount
// sum in kopecks when not 0.
struct Item {
  std::string name;
  int64_t price = 0;
  Amount quantity = Amount(1000, 1000);  // 1.000
  uint8_t tax = 1;
  uint8_t section = 0;
  uint8_t discount = 0;
  int64_t discountSum = 0;

  TlvTag element() const;
};

// The close data of a receipt: cash and electronic payments in kopecks.
std::string payments(int64_t cash, int64_t electronic);

// Whether the roll (UTF-8 text, one printed line a line) holds the lines in
// this order, other lines between them allowed. Lines are compared with
// their runs of spaces (alignment, tab columns) taken as one space and
// without leading or trailing spaces, so "ИТОГО 565.00" matches the line
// "ИТОГО" with 565.00 at the right margin.
::testing::AssertionResult printedInOrder(const std::string& roll,
                                          const std::vector<std::string>& lines);

class RegisterFixture {
 public:
  static constexpr uint8_t kAdmin = 20;
  static constexpr uint32_t kAdminPassword = FISCAL_ADMIN_PASSWORD;
  static constexpr char kSerial[] = "0000012345";

  // Makes the directory and the printer and starts the register;
  // beforeStart, when given, is called with the board first (to arm faults
  // that the first start meets). With a printerLine the register prints
  // there (a scripted printer) instead of on the virtual printer.
  explicit RegisterFixture(const std::function<void(FaultBoard&)>& beforeStart = {},
                           const std::string& printerLine = "");
  ~RegisterFixture();
  RegisterFixture(const RegisterFixture&) = delete;
  RegisterFixture& operator=(const RegisterFixture&) = delete;

  // A power cycle: the core goes, the process-wide state is reset, and a new
  // core is initialised on the same directory and printer.
  void restart();

  // One command through the core's dispatch.
  Answer call(uint8_t code, const std::string& payload = "");

  // The cashier header of cashier n with its password; the administrator's.
  static std::string cashierHeader(uint8_t n, uint32_t password);
  static std::string admin() { return cashierHeader(kAdmin, kAdminPassword); }

  // Steps of a register's life, each expected to succeed (checked with
  // EXPECT): the serial number (63), a registration with its elements (8, 7
  // each, 9; the close answer), a shift open (17, 18; the close answer).
  void sealModel();
  Answer registerDevice(const Registration& registration = Registration());
  Answer openShift();
  // A sale of one item of 50.00 paid in cash: its open and item (expected
  // to succeed), then its close, whose answer is given back.
  void openSale();
  Answer closeSale();
  Answer sell() {
    openSale();
    return closeSale();
  }

  // The archive file on the card.
  std::string archivePath() const;

  // The printed text roll so far (UTF-8); and the part printed after mark,
  // a size of the roll taken earlier.
  std::string paper() const;
  std::string paperSince(size_t mark) const;
  // Writes DIR/printer.state ("ready", "paper-low", "paper-out", "silent").
  void setPrinterState(const std::string& state);

  const TempDir& dir() const { return dir_; }
  // The board the core runs on: the simulated board, through a board that
  // can be told to fail file operations.
  FaultBoard& board() { return board_; }
  CoreWorker& core() { return *core_; }

 private:
  void start();

  TempDir dir_;
  PseudoTerminalPair line_;
  SimBoard sim_;
  FaultBoard board_;
  std::unique_ptr<VirtualPrinter> printer_;
  std::unique_ptr<CoreWorker> core_;
};

}  // namespace fr::testing
