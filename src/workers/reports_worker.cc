/*
 * Prints from stored data: the control tape of the shift in the device status, reports over
 * counters, and copies of single documents. execute reads the cashier header, checks rights and
 * passes the remaining bytes to the command's handler; report and copy then pick a further handler
 * from their own tables, by report kind and by document type. Text reaches the printer through
 * send, and its code travels back as the answer. Shift numbers and times come from FrStatus,
 * counters and documents from the archive, range sums from a CounterStore. The archive pointer may
 * be null, so a path tests it before its first use.
 */
#include "workers/reports_worker.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "config/identity_store.h"
#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/cycle_open_document.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "documents/registration_blocks.h"
#include "fiscal/bytes.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"
#include "reports/report_texts.h"
#include "storage/counter_store.h"
#include "storage/fiscal_storage.h"
#include "tables/cashier_header.h"

namespace fr {
namespace {

constexpr int kNotRecognised = 10;

// Rights bits of the report commands.
constexpr uint16_t kRightReceipts = 0x0001;
constexpr uint16_t kRightReports = 0x0002;
constexpr uint16_t kRightShift = 0x0010;

// Day, month and four-digit year, then the 24-hour time: with two-digit fields the text is 19
// characters wide.
constexpr char kTimePattern[] = "%d.%m.%Y %H:%M:%S";

std::string timeText(uint32_t t) {
  return formatTime(t, kTimePattern);
}

std::string shiftNumberText(uint32_t n) {
  // The number is formatted as a signed 32-bit value, so it prints as given up to 2147483647.
  return decimalText(static_cast<int32_t>(n));
}

// The continuation data of a control tape stopped by the printer.
CoreApiResult tapeStopped(int code, uint32_t lastInFull) {
  std::string data;
  // Four bytes, the same size controlTape accepts as its start number; 0 means that no document
  // was finished in this run.
  putFixed32(&data, lastInFull);
  return CoreApiResult(code, std::move(data));
}

}  // namespace

// The rights mask is tested in execute before the handler runs, so the handlers make no rights
// check themselves.
const ReportsWorker::Command ReportsWorker::kCommands[] = {
    {58, kRightReceipts | kRightReports | kRightShift, &ReportsWorker::controlTape},
    {177, kRightReports, &ReportsWorker::report},
    {178, kRightReports, &ReportsWorker::copy},
};

// The middle column is the exact size of the arguments after the kind byte, with -1 for kinds that
// ignore them. The period takes two 32-bit times (8 bytes), the shift range two 16-bit shift
// numbers (4 bytes). The handlers load at fixed offsets without a check of their own, so a size
// here must match what its handler reads.
const ReportsWorker::ReportKind ReportsWorker::kKinds[] = {
    {kXReport, -1, &ReportsWorker::xReport},
    {kSinceRegistration, -1, &ReportsWorker::countersSinceRegistration},
    {kGross, -1, &ReportsWorker::grossCounters},
    {kXReportWithSections, -1, &ReportsWorker::xReportWithSections},
    {kPeriod, 8, &ReportsWorker::periodReport},
    {kShiftRange, 4, &ReportsWorker::shiftRangeReport},
};

// A document type without a row cannot be copied and answers kWrongClass. The type picks the row,
// and the handler then confirms the class with a cast before it prints anything.
const ReportsWorker::CopyLayout ReportsWorker::kCopyLayouts[] = {
    {kFiscalizationDoc, &ReportsWorker::copyRegistration},
    {kShiftCloseDoc, &ReportsWorker::copyWithCounters<CloseCycleDoc>},
    {kReceiptDoc, &ReportsWorker::copyReceipt},
    {kArchiveCloseDoc, &ReportsWorker::copyWithCounters<ArchiveCloseDoc>},
    {kCashDepositDoc, &ReportsWorker::copyPlain},
    {kCashWithdrawalDoc, &ReportsWorker::copyPlain},
    {kShiftOpenDoc, &ReportsWorker::copyPlain},
};

TextStyle ReportsWorker::titleStyle() {
  return TextStyle::of(0, TextStyle::kCentre | TextStyle::kBold);
}
TextStyle ReportsWorker::bodyStyle() {
  return TextStyle::of(0, TextStyle::kOrdinary);
}
// Differs from the title style only in the first argument, so the copy mark stands apart from the
// titles.
TextStyle ReportsWorker::copyMarkStyle() {
  return TextStyle::of(1, TextStyle::kCentre | TextStyle::kBold);
}

CoreApiResult ReportsWorker::execute(const CoreTransaction& t) {
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (c.code == t.command()) command = &c;
  }
  if (command == nullptr) return CoreApiResult(kNotRecognised);
  // An unknown code has been refused by now, so the payload is parsed only for a command of the
  // table. A header that fails to parse answers with its own code, ahead of the rights check.
  CashierHeader header = readCashierHeader(t.payload());
  if (header.code != 0) return CoreApiResult(header.code);
  if (!header.cashier.hasRights(command->rights)) return CoreApiResult(kRightsMissing);
  return (this->*(command->handler))(header.data);
}

// ---------------------------------------------------------------- reports

CoreApiResult ReportsWorker::report(std::string_view data) {
  if (data.empty()) return CoreApiResult(kMalformed);
  // The printer is asked before the kind is looked at, so a printer error hides an unknown kind or
  // a wrong argument size.
  if (int code = printer_.status(); code != 0) return CoreApiResult(code);
  const uint8_t kind = byteAt(data, 0);
  const std::string_view args = data.substr(1);
  for (const ReportKind& k : kKinds) {
    if (k.kind != kind) continue;
    // The sign is tested first because -1 cast to size_t would become a huge size that no
    // arguments could match. A shift range request is thus 5 bytes in all: the kind and 4 bytes of
    // arguments.
    if (k.argsSize >= 0 && args.size() != static_cast<size_t>(k.argsSize)) {
      return CoreApiResult(kMalformed);
    }
    return CoreApiResult((this->*(k.handler))(args));
  }
  return CoreApiResult(kUnknownKind);
}

// The common gate of the reports, called before anything is printed. A shift number of 0 leaves
// nothing to report; a closed shift still passes, as its number stays above 0.
int ReportsWorker::checkReportable() {
  if (int code = FrStatus::generalCheck(true); code != 0) return code;
  return FrStatus::shiftNumber() == 0 ? kNothingToPrint : 0;
}

int ReportsWorker::xReport(std::string_view) {
  return printXReport(false);
}

int ReportsWorker::xReportWithSections(std::string_view) {
  return printXReport(true);
}

int ReportsWorker::printXReport(bool withSections) {
  if (int code = checkReportable(); code != 0) return code;
  if (int code = sendRegistrationHeader(); code != 0) return code;
  sendLine(cp866("X-Отчет"), titleStyle());
  sendLine(cp866("СМЕНА\t") + shiftNumberText(FrStatus::shiftNumber()), bodyStyle());
  sendLine(cp866("ОТКРЫТА\t") + timeText(FrStatus::openTime()), bodyStyle());
  // The status keeps describing a shift after it closes, so the report can be taken then too and
  // gains the closing time.
  if (!FrStatus::testFlags(FrStatus::kShiftOpen)) {
    sendLine(cp866("ЗАКРЫТА\t") + timeText(FrStatus::closeTime()), bodyStyle());
  }
  if (int code = sendShiftCounters(); code != 0) return code;
  if (withSections) {
    std::array<SectionCounters, kOperationTypes> sections;
    // No null test is needed here: sendShiftCounters has already returned kReadFailed if there is
    // no archive.
    if (!archive_->readSectionCounters(sections)) return kReadFailed;
    std::string records;
    // The records are joined in array order into one byte string, and the count passed with it
    // must equal the number joined.
    for (const SectionCounters& s : sections) records += s.toBytes();
    if (int code = send(sectionTotalsText(records, kOperationTypes)); code != 0) return code;
  }
  sendRegistrationFooter();
  return sendClosingLine();
}

int ReportsWorker::countersSinceRegistration(std::string_view) {
  return printBlockReport([this](std::string* block) {
    Counters counters;
    // The archive is used without a test because printBlockReport calls this function only when
    // archive_ is not null.
    if (!archive_->readCounters(FiscalStorage::CounterSet::kSinceRegistration, &counters)) {
      return false;
    }
    const auto reg = identityStore().regData();
    *block = countersText(&counters, CountersKind::kSinceRegistration, reg.get());
    return true;
  });
}

int ReportsWorker::grossCounters(std::string_view) {
  return printBlockReport([this](std::string* block) {
    GrossCounters gross;
    if (!archive_->readGrossCounters(&gross)) return false;
    *block = grossCountersText(&gross);
    return true;
  });
}

// The frame shared by reports made of one counters block: the caller supplies a function that
// fills the block, or returns false when its read fails. The null test stands before the call in
// the same condition, and that order is what lets the callers use archive_ directly.
int ReportsWorker::printBlockReport(const std::function<bool(std::string*)>& render) {
  if (int code = checkReportable(); code != 0) return code;
  if (int code = sendRegistrationHeader(); code != 0) return code;
  std::string block;
  if (archive_ == nullptr || !render(&block)) return kReadFailed;
  if (int code = send(block); code != 0) return code;
  sendRegistrationFooter();
  return sendClosingLine();
}

int ReportsWorker::shiftRangeReport(std::string_view args) {
  if (int code = checkReportable(); code != 0) return code;
  const uint16_t a = loadU16(args, 0);
  const uint16_t b = loadU16(args, 2);
  DocDescriptor first;
  DocDescriptor last;
  GrossCounters sum;
  // The two numbers may come in either order: 12 and 5 are summed as 5 to 12. The sum is taken
  // before the first print, so a range that yields nothing leaves no header on paper.
  if (!CounterStore(board_).sumShiftRange(std::min(a, b), std::max(a, b), &first, &last, &sum)) {
    return kNothingToPrint;
  }
  if (int code = sendRegistrationHeader(); code != 0) return code;
  sendLine(cp866("ОТЧЕТ ПО ДИАПАЗОНУ СМЕН"), titleStyle());
  return printRangeTail(first, last, sum);
}

int ReportsWorker::periodReport(std::string_view args) {
  if (int code = checkReportable(); code != 0) return code;
  const uint32_t a = loadU32(args, 0);
  const uint32_t b = loadU32(args, 4);
  // As with shift numbers, the ends may come swapped. The ordered pair is also what the heading
  // prints, so the paper shows the earlier time first whatever the host sent.
  const uint32_t from = std::min(a, b);
  const uint32_t to = std::max(a, b);
  DocDescriptor first;
  DocDescriptor last;
  GrossCounters sum;
  if (!CounterStore(board_).sumPeriod(from, to, &first, &last, &sum)) return kNothingToPrint;
  if (int code = sendRegistrationHeader(); code != 0) return code;
  sendLine(cp866("ОТЧЕТ ЗА ПЕРИОД"), titleStyle());
  sendLine(cp866("С  ") + timeText(from) + cp866("\tПО ") + timeText(to), bodyStyle());
  return printRangeTail(first, last, sum);
}

// The dates and shift numbers printed here come from the descriptors that the sum returned, not
// from the host's request, so they can be narrower than the range asked for.
int ReportsWorker::printRangeTail(const DocDescriptor& first, const DocDescriptor& last,
                                  const GrossCounters& sum) {
  sendLine(
      cp866("СМЕНЫ С  ") + shiftNumberText(first.shiftNumber()) + "\t" + timeText(first.dateTime()),
      bodyStyle());
  const std::string lastLine =
      cp866("ПО ") + shiftNumberText(last.shiftNumber()) + "\t" + timeText(last.dateTime());
  if (int code = sendLine(lastLine, bodyStyle()); code != 0) return code;
  if (int code = send(grossCountersText(&sum)); code != 0) return code;
  sendRegistrationFooter();
  return sendClosingLine();
}

// ----------------------------------------------------------- control tape

CoreApiResult ReportsWorker::controlTape(std::string_view data) {
  // Data of any other size is not refused: it counts as start 0, which begins the tape from the
  // start of the shift.
  const uint32_t start = data.size() == 4 ? loadU32(data, 0) : 0;
  if (int code = printer_.status(); code != 0) return CoreApiResult(code);
  if (int code = FrStatus::generalCheck(true); code != 0) return CoreApiResult(code);
  // A start after the shift-open document continues a tape that a printer
  // failure stopped; otherwise the tape begins with the shift.
  const uint32_t shiftOpen = FrStatus::openDocNumber();
  // With the shift-open document at 40, a start of 45 continues at 45 itself, while 0 or 40 begins
  // a new tape at 41. The start is included, so a host that sends back the last number printed in
  // full gets that document again.
  const bool continuing = start > shiftOpen;
  const uint32_t first = continuing ? start : shiftOpen + 1;
  // Covers a shift with no documents after its opening (open 40, last 40, first 41) and a start
  // beyond the last document.
  if (first > FrStatus::lastDocNumber()) return CoreApiResult(kNothingToPrint);

  if (int code = sendRegistrationHeader(); code != 0) return CoreApiResult(code);
  sendLine(cp866("КОНТРОЛЬНАЯ ЛЕНТА"), titleStyle());
  // A continued tape leaves out the shift lines and counters, which the first part carried. It
  // therefore skips the archive test inside sendShiftCounters, and printTapeDocuments has to make
  // its own.
  if (continuing) {
    sendLine(cp866("(ПРОДОЛЖЕНИЕ)"), titleStyle());
  } else {
    sendLine(cp866("СМЕНА\t") + shiftNumberText(FrStatus::shiftNumber()), titleStyle());
    sendLine(cp866("ОТКРЫТА\t") + timeText(FrStatus::openTime()), titleStyle());
    if (int code = sendShiftCounters(); code != 0) return CoreApiResult(code);
  }
  sendSeparator();

  uint32_t lastInFull = 0;
  CoreApiResult documents = printTapeDocuments(first, &lastInFull);
  // Passed on unchanged, since the continuation data is already attached where the stop calls for
  // it.
  if (documents.code() != 0) return documents;
  // A failure after the last document still reports that document's number, so the host knows how
  // far the tape got.
  if (int code = sendRegistrationFooter(); code != 0) return tapeStopped(code, lastInFull);
  if (int code = sendClosingLine(); code != 0) return tapeStopped(code, lastInFull);
  return CoreApiResult(0);
}

// Walks the numbers from first to the last stored document and prints the receipts, deposits and
// withdrawals among them. lastInFull is the caller's variable, so its value is still at hand for
// the footer and the closing line.
CoreApiResult ReportsWorker::printTapeDocuments(uint32_t first, uint32_t* lastInFull) {
  const uint32_t last = FrStatus::lastDocNumber();
  // n != 0 ends the walk should the last number be the largest there is.
  for (uint32_t n = first; n <= last && n != 0; ++n) {
    DocDescriptor descriptor;
    // The descriptor gives the type without loading the whole document, so documents that do not
    // belong on the tape are passed over cheaply. A failed read ends the walk without continuation
    // data.
    if (archive_ == nullptr || !archive_->readDescriptor(n, &descriptor)) {
      return CoreApiResult(kReadFailed);
    }
    const uint8_t type = descriptor.type();
    if (type != kReceiptDoc && type != kCashDepositDoc && type != kCashWithdrawalDoc) continue;
    // The number advances only after the whole document was sent. If 41 is a receipt, 42 is of
    // another type and 43 fails halfway, the answer carries 41.
    if (int code = printTapeDocument(n); code != 0) return tapeStopped(code, *lastInFull);
    *lastInFull = n;
    // The document already counts as printed in full here, so a failure on the separator does not
    // make it the one to repeat.
    if (int code = sendSeparator(); code != 0) return tapeStopped(code, *lastInFull);
  }
  return CoreApiResult(0);
}

int ReportsWorker::printTapeDocument(uint32_t n) {
  std::shared_ptr<BaseWorkDocument> doc;
  if (int code = archive_->loadDocument(n, &doc); code != 0) return code;
  // A cast of a null pointer gives null, so an empty load result falls through both branches to
  // kWrongClass.
  if (const auto* receipt = dynamic_cast<const ReceiptDoc*>(doc.get())) {
    if (int code = send(receipt->printBriefHeader()); code != 0) return code;
    for (const ReceiptOperation& item : receipt->items()) {
      if (int code = send(item.printItem()); code != 0) return code;
    }
    return send(receipt->printBriefFooter());
  }
  if (const auto* cash = dynamic_cast<const CashCtrlDocument*>(doc.get())) {
    if (int code = send(cash->printBriefHeader()); code != 0) return code;
    return send(cash->printBriefFooter());
  }
  return kWrongClass;
}

// ------------------------------------------------------------------ copies

CoreApiResult ReportsWorker::copy(std::string_view data) {
  if (data.size() != 4) return CoreApiResult(kMalformed);
  if (int code = printer_.status(); code != 0) return CoreApiResult(code);
  if (archive_ == nullptr) return CoreApiResult(kReadFailed);
  std::shared_ptr<BaseWorkDocument> doc;
  if (int code = archive_->loadDocument(loadU32(data, 0), &doc); code != 0) {
    return CoreApiResult(code);
  }
  // The load can report success and still leave the pointer empty; the type lookup below
  // dereferences it, so this test must come first.
  if (doc == nullptr) return CoreApiResult(kWrongClass);
  for (const CopyLayout& layout : kCopyLayouts) {
    if (layout.type == doc->type()) return CoreApiResult((this->*(layout.print))(*doc));
  }
  return CoreApiResult(kWrongClass);
}

void ReportsWorker::printCopyOpening(const BaseWorkDocument& doc) {
  send(doc.printOpening());
  sendLine(cp866("(КОПИЯ)"), copyMarkStyle());
}

// The document is taken as non-const because resealing changes it; the other copy handlers share
// the signature so that one table can hold them all.
int ReportsWorker::copyRegistration(BaseWorkDocument& doc) {
  auto* registration = dynamic_cast<FiscalizationDocument*>(&doc);
  if (registration == nullptr) return kWrongClass;
  // A record rebuilt from its stored elements carries no seal; without one
  // it counts as no registration and its header and footer would not print.
  registration->resealRegistration(identityStore().deviceKey());
  send(registration->printReportHeader());
  sendLine(cp866("(КОПИЯ)"), copyMarkStyle());
  send(registration->printCountersBlock());
  return send(registration->printClosing(true));
}

// One body serves shift close and archive close documents, which differ here only in class. The
// template can stay in this source file because the table above names both instances.
template <class Doc>
int ReportsWorker::copyWithCounters(BaseWorkDocument& doc) {
  const auto* counted = dynamic_cast<const Doc*>(&doc);
  if (counted == nullptr) return kWrongClass;
  printCopyOpening(*counted);
  send(counted->printCountersBlock());
  return send(counted->printClosing(true));
}

int ReportsWorker::copyReceipt(BaseWorkDocument& doc) {
  const auto* receipt = dynamic_cast<const ReceiptDoc*>(&doc);
  if (receipt == nullptr) return kWrongClass;
  printCopyOpening(*receipt);
  // Each text went to paper just before the item that followed it, so it is
  // printed again in that place; texts after the last item come last.
  const std::vector<ReceiptOperation>& items = receipt->items();
  const std::vector<ItemAttachment>& attachments = receipt->attachments();
  for (size_t j = 0; j < items.size(); ++j) {
    for (const ItemAttachment& a : attachments) {
      // With two items and texts at 0 and 2, the order is text 0, item 0, item 1, text 2. Texts
      // with the same index keep their stored order.
      if (a.index == static_cast<int32_t>(j)) send(a.print());
    }
    send(items[j].printItem());
  }
  for (const ItemAttachment& a : attachments) {
    // An index equal to the number of items means the text followed the last one, so a receipt
    // without items still prints its texts here.
    if (a.index >= static_cast<int32_t>(items.size())) send(a.print());
  }
  return send(receipt->printClosing(true));
}

int ReportsWorker::copyPlain(BaseWorkDocument& doc) {
  // Three types share this layout but belong to two classes, so the type decides which class the
  // cast must confirm.
  const bool ofItsClass = doc.type() == kShiftOpenDoc
                              ? dynamic_cast<const CycleOpenDocument*>(&doc) != nullptr
                              : dynamic_cast<const CashCtrlDocument*>(&doc) != nullptr;
  if (!ofItsClass) return kWrongClass;
  printCopyOpening(doc);
  return send(doc.printClosing(true));
}

// ---------------------------------------------------------- shared pieces

int ReportsWorker::send(std::string_view bytes) {
  return printer_.print(bytes, true);
}

int ReportsWorker::sendLine(const std::string& text, TextStyle style, bool cut) {
  // The rendered text is a temporary that lives until send returns, which is long enough for the
  // view send takes.
  return send(PrintForm(text, style).render(cut));
}

int ReportsWorker::sendRegistrationHeader() {
  return send(registrationHeader(*identityStore().regData()));
}

int ReportsWorker::sendRegistrationFooter() {
  return send(registrationFooter(*identityStore().regData(), false));
}

// Ends every report and the control tape, and is the one call here that passes true for cut, so
// nothing of the same printout may follow it.
int ReportsWorker::sendClosingLine() {
  const auto model = identityStore().modelData();
  return sendLine(model->nameText() + "\t" + model->serialText(), bodyStyle(), true);
}

int ReportsWorker::sendShiftCounters() {
  Counters counters;
  if (archive_ == nullptr ||
      !archive_->readCounters(FiscalStorage::CounterSet::kShift, &counters)) {
    return kReadFailed;
  }
  const auto reg = identityStore().regData();
  return send(countersText(&counters, CountersKind::kShift, reg.get()));
}

int ReportsWorker::sendSeparator() {
  // The dash count comes from the same style the line is printed in; changing one without the
  // other would make the rule too short or wrap it.
  return sendLine(std::string(titleStyle().charsPerLine(), '-'), titleStyle());
}

}  // namespace fr
