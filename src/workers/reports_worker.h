// The report commands: the reports of the current shift, of the counters
// since registration, of the gross counters, of a range of shifts and of a
// period (177), the control tape of the current shift (58) and a copy of a
// stored document (178). The core worker makes one ReportsWorker for each
// such command and takes its result; the result's id is set by the core.
//
// The worker reads the archive, the counter store and the device status and
// prints; it changes nothing that is stored. Every command opens with the
// cashier header (tables/cashier_header.h) and needs rights of that cashier.
//
// Printing: each piece goes to the printer on its own, followed by a status
// query. Some pieces are examined: a printer failure there ends the command
// with the printer's code. The rest are printed whatever the printer says,
// since the printer's state is examined again at the next examined piece.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "core/base_worker.h"
#include "core/transaction.h"
#include "documents/base_work_document.h"
#include "printing/printer_link.h"
#include "printing/text_style.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"

namespace fr {

class FiscalStorage;

class ReportsWorker : public BaseWorker {
 public:
  // Answer codes of the report commands (besides the header's, the status
  // checks' and the printer's).
  static constexpr int kRightsMissing = 16;
  static constexpr int kReadFailed = 5;       // counters or a descriptor unreadable
  static constexpr int kNothingToPrint = 17;  // no shift, empty range, nothing on the tape
  static constexpr int kMalformed = 22;       // report or copy data of the wrong length
  static constexpr int kUnknownKind = 30;
  static constexpr int kWrongClass = 255;  // a loaded document not of its type's class

  // Report kinds of command 177.
  enum Kind : uint8_t {
    kXReport = 1,
    kSinceRegistration = 2,
    kGross = 3,
    kXReportWithSections = 4,
    kPeriod = 5,
    kShiftRange = 6,
  };

  // The board holds the counter store; the archive may be absent (no card
  // mounted), and then every read of it fails.
  ReportsWorker(Board& board, FiscalStorage* archive, PrinterLink& printer)
      : board_(board), archive_(archive), printer_(printer) {}

  // Executes command 58, 177 or 178; any other code answers 10.
  CoreApiResult execute(const CoreTransaction& t);

  // The styles of the report pieces.
  static TextStyle titleStyle();
  static TextStyle bodyStyle();
  static TextStyle copyMarkStyle();

 private:
  using Handler = CoreApiResult (ReportsWorker::*)(std::string_view data);
  struct Command {
    uint8_t code;
    uint16_t rights;  // every bit needed
    Handler handler;
  };
  static const Command kCommands[];

  using KindHandler = int (ReportsWorker::*)(std::string_view args);
  struct ReportKind {
    uint8_t kind;
    int argsSize;  // bytes needed after the kind byte; -1: any
    KindHandler handler;
  };
  static const ReportKind kKinds[];

  using CopyPrinter = int (ReportsWorker::*)(BaseWorkDocument& doc);
  struct CopyLayout {
    uint8_t type;
    CopyPrinter print;
  };
  static const CopyLayout kCopyLayouts[];

  CoreApiResult controlTape(std::string_view data);  // 58
  CoreApiResult report(std::string_view data);       // 177
  CoreApiResult copy(std::string_view data);         // 178

  // The kinds of command 177: each an answer code.
  int xReport(std::string_view args);
  int xReportWithSections(std::string_view args);
  int countersSinceRegistration(std::string_view args);
  int grossCounters(std::string_view args);
  int periodReport(std::string_view args);
  int shiftRangeReport(std::string_view args);
  // The general status check and a shift to report on; 0 when both hold.
  static int checkReportable();
  // The X-report, with the section totals when asked.
  int printXReport(bool withSections);
  // A report of one counters block that render makes from the archive
  // (false when its record cannot be read: 5), between the registration
  // header and footer, ended by the closing line.
  int printBlockReport(const std::function<bool(std::string*)>& render);
  // The entries' lines and the gross counters of the range and period
  // reports, then the registration footer and the closing line.
  int printRangeTail(const DocDescriptor& first, const DocDescriptor& last,
                     const GrossCounters& sum);

  // The control tape from document first on: the shift's receipts and cash
  // documents, each followed by a separator. *lastInFull is the last one
  // printed in full (0 before the first); a printer failure answers with it.
  CoreApiResult printTapeDocuments(uint32_t first, uint32_t* lastInFull);
  // One receipt (brief header, items, brief footer) or cash document (brief
  // header and footer); the first nonzero code.
  int printTapeDocument(uint32_t n);

  // The copies by document type; each the code of the last piece.
  int copyRegistration(BaseWorkDocument& doc);
  int copyReceipt(BaseWorkDocument& doc);
  // A shift close or an archive close: opening, mark, the counters it
  // carries, closing.
  template <class Doc>
  int copyWithCounters(BaseWorkDocument& doc);
  int copyPlain(BaseWorkDocument& doc);
  // The opening block and the copy mark; the codes are not examined.
  void printCopyOpening(const BaseWorkDocument& doc);

  // One piece with the status check afterwards: the printer's code.
  int send(std::string_view bytes);
  // One line of text in a style.
  int sendLine(const std::string& text, TextStyle style, bool cut = false);
  // The shared pieces.
  int sendRegistrationHeader();
  int sendRegistrationFooter();
  int sendClosingLine();
  int sendSeparator();
  // The current shift's counters from the archive: 5 when they cannot be
  // read, else the printer's code.
  int sendShiftCounters();

  Board& board_;
  FiscalStorage* archive_;
  PrinterLink& printer_;
};

}  // namespace fr
