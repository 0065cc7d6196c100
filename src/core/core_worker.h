// The command core. It runs on the main thread, takes one transaction at a
// time from the processing queue, executes it and posts the result.
//
// Commands are found by code in one table (core_worker.cc). Each row names
// the worker that executes the command and the member function that hands it
// over; a code that is not in the table answers 10.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "board/board.h"
#include "core/base_worker.h"
#include "core/processing_queue.h"
#include "core/transaction.h"
#include "printing/printer_link.h"
#include "storage/fiscal_storage.h"

namespace fr {

// Who executes a command of the table.
enum class Executor : uint8_t {
  kConfigWorker,
  kDocumentsWorker,
  kReportsWorker,
  kCoreWorker,
};

class CoreWorker : public BaseWorker {
 public:
  using Handler = CoreApiResult (CoreWorker::*)(const CoreTransaction&);

  // The pause of the polling loop after each look at the queue.
  static constexpr std::chrono::milliseconds kTick{20};

  // One row of the command table.
  struct Command {
    uint8_t code;
    Executor executor;
    Handler handler;
  };

  // The board gives the devices and files the commands use; pause is the
  // printer link's wait (a real sleep unless a test gives one).
  explicit CoreWorker(Board& board, PrinterLink::Pause pause = nullptr);
  CoreWorker(const CoreWorker&) = delete;
  CoreWorker& operator=(const CoreWorker&) = delete;
  ~CoreWorker() override = default;

  // Start-up, on the main thread before the host line is opened: binds the
  // process-wide stores to the board, resets the status, loads the tables
  // and the identity records (a failure raises the device-data-error
  // flag), mounts the card and opens the archive, and prints the greeting.
  void init();

  // The polling loop: runOnce, then a 20 ms pause, until stop is requested
  // (for ever on the register, whose token never asks). Commands are
  // executed one after another in arrival order, at most one per tick.
  void run(std::stop_token stop = {});

  // One tick without the pause: pops at most one transaction, dispatches it
  // and posts the result under the transaction's id. Whether one was popped.
  bool runOnce();

  // Executes one command by its code; 10 with no data for an unknown code.
  CoreApiResult dispatch(const CoreTransaction& t);

  // The table row of a command code, or null when the code is not in it.
  static const Command* findCommand(uint8_t code);

  // The printer on the board's printer line.
  PrinterLink& printer() { return printer_; }
  // The archive on the card; null until start-up mounted one.
  FiscalStorage* storage() { return storage_.get(); }

 private:
  // Codes 1, 2, 3, 4, 64, 65, 193 and 194: a ConfigWorker for the command.
  CoreApiResult configure(const CoreTransaction& t);
  // The documents commands (6, 7, 8, 9, 17..22, 24, 25, 32, 162..165, 176):
  // a DocumentsWorker for the command.
  CoreApiResult execDocuments(const CoreTransaction& t);
  // Code 63: the factory serial number, set once into the model record.
  CoreApiResult setSerialNumber(const CoreTransaction& t);
  // Codes 54 to 57: a counter record of the archive as stored
  // (archive_commands.cc).
  CoreApiResult archiveRecords(const CoreTransaction& t);
  // Codes 58, 177 and 178: a ReportsWorker for the command.
  CoreApiResult execReports(const CoreTransaction& t);

  // The printer commands the host uses directly (printer_commands.cc).
  CoreApiResult printerStatus(const CoreTransaction& t);    // 192
  CoreApiResult printStyledText(const CoreTransaction& t);  // 195
  CoreApiResult printRawBytes(const CoreTransaction& t);    // 196
  CoreApiResult feedAndCut(const CoreTransaction& t);       // 197

  static const Command kCommands[];

  // The devices and files of the commands.
  Board& board_;
  CoreQueue queue_;
  PrinterLink printer_;
  std::unique_ptr<FiscalStorage> storage_;
};

}  // namespace fr
