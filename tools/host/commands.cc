/*
 * Answers questions about a command code from one constant table: its readable name and whether
 * its payload starts with a cashier header. Which document a command concerns comes from the
 * register's own documents worker, so the host keeps no second copy of that mapping. Opening and
 * closing are then told apart by combining the two: a command with a document type opens the
 * document if it carries the header and closes it if not.
 */
#include "tools/host/commands.h"

#include "workers/documents_worker.h"

namespace fr::host {
namespace {

struct CommandInfo {
  uint8_t code;
  std::string_view name;
  bool cashierHeader;
};

// Every document command needs a row with the right flag: a code without a row counts as having no
// header, so an open command left out here would be reported as a close.
constexpr CommandInfo kCommands[] = {
    {kReadTableEntry, "read table entry", true},
    {kWriteTableEntry, "write table entry", true},
    {kReadClock, "read clock", false},
    {kSetClock, "set clock", true},
    {kCancelDocument, "cancel document", false},
    {kAddElement, "add element", false},
    {kOpenRegistration, "open registration", true},
    {kCloseRegistration, "close registration", false},
    {kShortStatus, "status", false},
    {kOpenShift, "open shift-open document", true},
    {kCloseShiftOpen, "close shift-open document", false},
    {kOpenShiftClose, "open shift-close document", true},
    {kCloseShiftClose, "close shift-close document", false},
    {kOpenReceipt, "open receipt", true},
    {kCloseReceipt, "close receipt", false},
    {kOpenArchiveClose, "open archive close", true},
    {kCloseArchiveClose, "close archive close", false},
    {kPreviewRegistration, "preview registration", false},
    {kExtendedStatus, "extended status", false},
    {kModelInfo, "model", false},
    {kDeviceIdentity, "device identity", false},
    {kProgramVersion, "program version", false},
    {kShiftCounters, "shift counters", false},
    {kRegistrationCounters, "counters since registration", false},
    {kGrossCounters, "gross counters", false},
    {kSectionCounters, "section counters", false},
    {kControlTape, "control tape", true},
    {kSetSerial, "set serial number", true},
    {kReadSetting, "read setting", true},
    {kWriteSetting, "write setting", true},
    {kRegistrationItem, "registration item", false},
    {kOpenDeposit, "open cash deposit", true},
    {kCloseDeposit, "close cash deposit", false},
    {kOpenWithdrawal, "open cash withdrawal", true},
    {kCloseWithdrawal, "close cash withdrawal", false},
    {kDocumentState, "document state", false},
    {kReport, "report", true},
    {kCopy, "copy", true},
    {kPrinterStatus, "printer status", false},
    {kReadPrinterSetting, "read printer setting", true},
    {kWritePrinterSetting, "write printer setting", true},
    {kPrintText, "print text", false},
    {kPrintRaw, "print raw", false},
    {kFeedAndCut, "feed and cut", false},
};

const CommandInfo* find(uint8_t code) {
  for (const CommandInfo& c : kCommands) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace

// The view points at a string literal in the table, so it stays valid for the whole run.
std::string_view commandName(uint8_t code) {
  const CommandInfo* c = find(code);
  return c == nullptr ? std::string_view() : c->name;
}

bool carriesCashierHeader(uint8_t code) {
  const CommandInfo* c = find(code);
  return c != nullptr && c->cashierHeader;
}

uint8_t documentTypeOfCommand(uint8_t code) {
  return DocumentsWorker::documentTypeOf(code);
}

// Of a document's two commands, the open carries the cashier header.
bool opensDocument(uint8_t code) {
  return documentTypeOfCommand(code) != 0 && carriesCashierHeader(code);
}

// Code 22 has a document type and no header, so it closes; 6 (cancel) has no header either, but
// its type is 0, so it is neither an open nor a close.
bool closesDocument(uint8_t code) {
  return documentTypeOfCommand(code) != 0 && !carriesCashierHeader(code);
}

}  // namespace fr::host
