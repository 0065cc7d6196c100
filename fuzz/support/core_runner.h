// The command core of the fuzz targets that drive a whole register: a
// CoreWorker on a board, printing on a fresh virtual printer over a
// pseudo-terminal, started and stopped around each input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/board.h"
#include "core/core_worker.h"
#include "sim/virtual_printer.h"

namespace fr::fuzz {

// A command's cashier header: the cashier's number and password.
std::string cashierHeader(uint8_t cashier, uint32_t password);
// The administrator's (cashier 20 with the build's password).
std::string adminHeader();

class CoreRunner {
 public:
  // Starts the register on board as at power-on, with the process-wide
  // state reset; the printer writes its paper into dir from a copy of
  // printerMaster and starts empty, so that it does not grow over a run.
  void start(Board& board, const std::string& dir, int printerMaster);

  // The core and the printer's thread end with each input, so that nothing
  // of it is still at work (or holding memory) between inputs.
  void stop();

  CoreApiResult call(uint8_t code, const std::string& data);
  FiscalStorage* storage() { return core_->storage(); }

 private:
  std::unique_ptr<VirtualPrinter> printer_;
  std::unique_ptr<CoreWorker> core_;
};

}  // namespace fr::fuzz
