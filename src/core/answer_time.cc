#include "core/answer_time.h"

#include "core/core_worker.h"
#include "core/processing_queue.h"
#include "documents/document_type.h"
#include "documents/receipt_doc.h"
#include "printing/printer_link.h"

namespace fr {
namespace {

using G = CommandTime::Grows;

// Rows in code order. The counts follow the workers' printing:
// - an open asks the printer, then prints the opening block (a
//   registration has none);
// - a close asks the printer, stores, then prints what the stored document
//   shows without examining it: a registration its report, its counters and
//   its closing block; a shift close and an archive close their counters
//   and closing block; the others their closing block;
// - an element prints its lines (or asks the printer when it has none);
// - a report asks the printer, then prints piece by piece; it survives a
//   failure of its title and time lines and of the registration footer,
//   and ends at a failure of the other pieces;
// - a copy asks the printer, then prints every piece of the document and
//   examines only the last;
// - the control tape survives a failure of its heading lines and of the
//   separator under them, and ends at any other.
constexpr CommandTime kTimes[] = {
    {6, 0, 0, 1, G::kNo},   // cancel: the notice
    {7, 0, 0, 1, G::kNo},   // an element's lines
    {8, 0, 1, 0, G::kNo},   // open registration
    {9, 0, 1, 3, G::kNo},   // close registration
    {17, 0, 1, 1, G::kNo},  // open shift open
    {18, 0, 1, 1, G::kNo},  // close shift open
    {19, 0, 1, 1, G::kNo},  // open shift close
    {20, 0, 1, 2, G::kNo},  // close shift close
    {21, 0, 1, 1, G::kNo},  // open receipt
    {22, 0, 1, 1, G::kNo},  // close receipt
    {24, 0, 1, 1, G::kNo},  // open archive close
    {25, 0, 1, 2, G::kNo},  // close archive close
    {32, 0, 0, 4, G::kNo},  // registration preview: report, mark, counters, closing
    {58, 0, 1, 5, G::kWithTape},
    {162, 0, 1, 1, G::kNo},  // open cash deposit
    {163, 0, 1, 1, G::kNo},  // close cash deposit
    {164, 0, 1, 1, G::kNo},  // open cash withdrawal
    {165, 0, 1, 1, G::kNo},  // close cash withdrawal
    {177, 1, 1, 6, G::kNo},  // X-report: title, shift, opened, closed, footer, and one more
    {177, 2, 1, 2, G::kNo},  // counters since registration: footer, and one more
    {177, 3, 1, 2, G::kNo},  // gross counters: footer, and one more
    {177, 4, 1, 6, G::kNo},  // X-report with sections: as kind 1
    {177, 5, 1, 5, G::kNo},  // period: title, period, first shift, footer, and one more
    {177, 6, 1, 4, G::kNo},  // shift range: title, first shift, footer, and one more
    {178, 0, 1, 0, G::kWithCopiedDocument},
    {192, 0, 1, 0, G::kNo},  // printer status
    {195, 0, 0, 1, G::kNo},  // a styled text
    {196, 0, 0, 0, G::kNo},  // raw bytes: written, never checked
    {197, 0, 0, 0, G::kNo},  // feed and cut: the same
};

// The pieces every copy prints: its opening (a registration's report), the
// copy mark and its closing. The documents that carry counters print them
// too, a receipt its items and text lines.
constexpr uint32_t kCopyFixedPieces = 3;

}  // namespace

std::span<const CommandTime> commandTimes() {
  return kTimes;
}

const CommandTime* findCommandTime(uint8_t code, uint8_t reportKind) {
  for (const CommandTime& row : kTimes) {
    if (row.code == code && (code != 177 || row.reportKind == reportKind)) return &row;
  }
  return nullptr;
}

std::chrono::milliseconds queueTicks() {
  return IProcessingQueue::kWaitPoll + CoreWorker::kTick;
}

std::chrono::milliseconds worstCoreTime(const CommandTime& row, uint32_t copiedPieces) {
  uint32_t failing = row.failingPieces;
  if (row.grows == CommandTime::Grows::kWithCopiedDocument) failing += copiedPieces;
  return queueTicks() + row.statusQueries * PrinterLink::kSilentStatus +
         failing * PrinterLink::kFailedPrint;
}

uint32_t copyPieces(uint8_t documentType, uint32_t itemsAndTexts) {
  switch (documentType) {
    case kFiscalizationDoc:
    case kShiftCloseDoc:
    case kArchiveCloseDoc:
      return kCopyFixedPieces + 1;
    case kReceiptDoc:
      return kCopyFixedPieces + itemsAndTexts;
    default:
      return kCopyFixedPieces;
  }
}

uint32_t mostCopyPieces() {
  constexpr size_t kSmallestStoredPart = ReceiptDoc::kStoredAttachmentOverhead + 1;
  return copyPieces(
      kReceiptDoc, (ReceiptDoc::kMaxBodySize - ReceiptDoc::kSizeGuardMargin) / kSmallestStoredPart);
}

std::chrono::milliseconds worstStartUp(bool buildsCounterStore) {
  const auto greeting =
      PrinterLink::kSilentReset + PrinterLink::kSilentStatus + PrinterLink::kFailedPrint;
  const auto warning = PrinterLink::kSilentReset + PrinterLink::kFailedPrint;
  return buildsCounterStore ? greeting + warning : greeting;
}

}  // namespace fr
