// The configuration commands: reading and writing the entries of the
// cashier, section and discount tables, the clock, the device settings and
// the printer settings. The core worker makes one ConfigWorker for each such
// command and takes its result; the result's id is set by the core.
//
// Every command but the clock read opens with the cashier header
// (tables/cashier_header.h); changes need rights bits of that cashier.
#pragma once

#include <cstdint>
#include <string_view>

#include "board/board.h"
#include "core/base_worker.h"
#include "core/transaction.h"

namespace fr {

class ConfigWorker : public BaseWorker {
 public:
  // The board holds the clock and the printer settings file.
  explicit ConfigWorker(Board& board) : board_(board) {}

  // Executes one configuration command (codes 1, 2, 3, 4, 64, 65, 193, 194);
  // any other code answers 10.
  CoreApiResult execute(const CoreTransaction& t);

 private:
  using Handler = CoreApiResult (ConfigWorker::*)(std::string_view payload);
  struct Command {
    uint8_t code;
    Handler handler;
  };
  static const Command kCommands[];

  CoreApiResult readTableEntry(std::string_view payload);       // 1
  CoreApiResult writeTableEntry(std::string_view payload);      // 2
  CoreApiResult readClock(std::string_view payload);            // 3
  CoreApiResult setClock(std::string_view payload);             // 4
  CoreApiResult readDeviceSetting(std::string_view payload);    // 64
  CoreApiResult writeDeviceSetting(std::string_view payload);   // 65
  CoreApiResult readPrinterSetting(std::string_view payload);   // 193
  CoreApiResult writePrinterSetting(std::string_view payload);  // 194

  Board& board_;
};

}  // namespace fr
