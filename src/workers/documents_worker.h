// The commands that make fiscal documents. The host builds a document in
// three steps: an open command makes it and prints its opening block, element
// commands add TLV elements to it (each possibly printing a line), a close
// command completes it, has the archive store it, updates the device status
// and prints its closing block. Besides these: cancel the open document,
// preview an open registration, and report the open document's state.
//
// At most one document is open at a time. It outlives the worker objects,
// which the core makes for one command each: it lives in one process-wide
// slot under its own lock, and the open-document type of the device status
// mirrors it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "board/board.h"
#include "core/base_worker.h"
#include "core/transaction.h"
#include "documents/base_work_document.h"
#include "printing/printer_link.h"
#include "tables/cashier.h"

namespace fr {

class FiscalStorage;

class DocumentsWorker : public BaseWorker {
 public:
  // The board gives the clock; the archive (none while no card is mounted)
  // and the printer are the core's, used but not owned.
  DocumentsWorker(Board& board, FiscalStorage* storage, PrinterLink& printer)
      : board_(board), storage_(storage), printer_(printer) {}

  // Executes one documents command (codes 6, 7, 8, 9, 17, 18, 19, 20, 21,
  // 22, 24, 25, 32, 162, 163, 164, 165, 176); any other code answers 10.
  CoreApiResult execute(const CoreTransaction& t);

  // The document type a command concerns: 1..7 for the open and close
  // commands, 0 for every other code.
  static uint8_t documentTypeOf(uint8_t code);

  // Whether a document of type may be opened by cashier now: 0, or the code
  // with which the open is refused.
  int checkOpen(uint8_t type, const Cashier& cashier);

  // Empties the open-document slot and the status mirror (tests).
  static void resetOpenDocument();

 private:
  using Handler = CoreApiResult (DocumentsWorker::*)(const CoreTransaction& t);
  // A command, its handler and the document type it concerns (0: none).
  struct Command {
    uint8_t code;
    Handler handler;
    uint8_t type;
  };
  static const Command kCommands[];

  CoreApiResult open(const CoreTransaction& t);        // 8, 17, 19, 21, 24, 162, 164
  CoreApiResult addElement(const CoreTransaction& t);  // 7
  CoreApiResult close(const CoreTransaction& t);       // 9, 18, 20, 22, 25, 163, 165
  CoreApiResult cancel(const CoreTransaction& t);      // 6
  CoreApiResult preview(const CoreTransaction& t);     // 32
  CoreApiResult state(const CoreTransaction& t);       // 176

  // The clock is earlier than the last stored document or the build.
  bool clockBehind();
  // The archive's identifier into a document's registration record that has
  // none yet.
  void fillArchiveId(BaseWorkDocument& document);
  // Prints the bytes with the status check, or only asks for the status
  // when there are none; the printer's code.
  int printChecked(std::string_view bytes);
  // Prints non-empty bytes with the status check; the result is not needed.
  void printIfAny(std::string_view bytes);

  // The status updates and prints after document was stored.
  void finishStored(const BaseWorkDocument& document);
  // The type's own part of finishStored.
  void registrationStored(const BaseWorkDocument& document);
  void shiftOpenStored(const BaseWorkDocument& document);
  void shiftCloseStored(const BaseWorkDocument& document);
  void receiptStored(const BaseWorkDocument& document);
  void archiveCloseStored(const BaseWorkDocument& document);
  void depositStored(const BaseWorkDocument& document);
  void withdrawalStored(const BaseWorkDocument& document);

  using StoredUpdate = void (DocumentsWorker::*)(const BaseWorkDocument& document);
  struct StoredRow {
    uint8_t type;
    StoredUpdate update;
  };
  static const StoredRow kStoredUpdates[];

  Board& board_;
  FiscalStorage* storage_;
  PrinterLink& printer_;
};

}  // namespace fr
