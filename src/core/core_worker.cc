#include "core/core_worker.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "config/identity_memory.h"
#include "config/identity_store.h"
#include "config/model_data.h"
#include "config/settings.h"
#include "core/greeting.h"
#include "core/status.h"
#include "core/storage_startup.h"
#include "fiscal/diag.h"
#include "tables/cashier.h"
#include "tables/cashier_header.h"
#include "tables/discount.h"
#include "tables/section.h"
#include "workers/config_worker.h"
#include "workers/documents_worker.h"
#include "workers/reports_worker.h"

namespace fr {
namespace {
constexpr int kNotRecognised = 10;
constexpr std::chrono::milliseconds kTick{20};

// Command 63.
constexpr int kRightsMissing = 16;
constexpr int kMalformedSerial = 22;
constexpr int kSerialAlreadySet = 24;
constexpr int kDeviceDataError = 25;
constexpr uint16_t kRightSerialNumber = 0x0020;

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// Codes 16, 48, 49, 50, 51 and 68 are answered by the host link and never
// arrive here.
const CoreWorker::Command CoreWorker::kCommands[] = {
    {1, Executor::kConfigWorker, &CoreWorker::configure},           // configuration
    {2, Executor::kConfigWorker, &CoreWorker::configure},           // configuration
    {3, Executor::kConfigWorker, &CoreWorker::configure},           // configuration
    {4, Executor::kConfigWorker, &CoreWorker::configure},           // configuration
    {6, Executor::kDocumentsWorker, &CoreWorker::execDocuments},    // cancel the open document
    {7, Executor::kDocumentsWorker, &CoreWorker::execDocuments},    // add one element
    {8, Executor::kDocumentsWorker, &CoreWorker::execDocuments},    // open registration
    {9, Executor::kDocumentsWorker, &CoreWorker::execDocuments},    // close registration
    {17, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // open shift open
    {18, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // close shift open
    {19, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // open shift close
    {20, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // close shift close
    {21, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // open receipt
    {22, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // close receipt
    {24, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // open archive close
    {25, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // close archive close
    {32, Executor::kDocumentsWorker, &CoreWorker::execDocuments},   // registration preview
    {54, Executor::kCoreWorker, &CoreWorker::archiveRecords},       // shift counters
    {55, Executor::kCoreWorker, &CoreWorker::archiveRecords},       // counters since registration
    {56, Executor::kCoreWorker, &CoreWorker::archiveRecords},       // gross counters
    {57, Executor::kCoreWorker, &CoreWorker::archiveRecords},       // section counters
    {58, Executor::kReportsWorker, &CoreWorker::execReports},       // control tape
    {63, Executor::kCoreWorker, &CoreWorker::setSerialNumber},      // set the serial number
    {64, Executor::kConfigWorker, &CoreWorker::configure},          // configuration
    {65, Executor::kConfigWorker, &CoreWorker::configure},          // configuration
    {162, Executor::kDocumentsWorker, &CoreWorker::execDocuments},  // open cash deposit
    {163, Executor::kDocumentsWorker, &CoreWorker::execDocuments},  // close cash deposit
    {164, Executor::kDocumentsWorker, &CoreWorker::execDocuments},  // open cash withdrawal
    {165, Executor::kDocumentsWorker, &CoreWorker::execDocuments},  // close cash withdrawal
    {176, Executor::kDocumentsWorker, &CoreWorker::execDocuments},  // open document state
    {177, Executor::kReportsWorker, &CoreWorker::execReports},      // report
    {178, Executor::kReportsWorker, &CoreWorker::execReports},      // copy of a document
    {192, Executor::kCoreWorker, &CoreWorker::printerStatus},       // printer status
    {193, Executor::kConfigWorker, &CoreWorker::configure},         // configuration
    {194, Executor::kConfigWorker, &CoreWorker::configure},         // configuration
    {195, Executor::kCoreWorker, &CoreWorker::printStyledText},     // print a styled text
    {196, Executor::kCoreWorker, &CoreWorker::printRawBytes},       // raw bytes to the printer
    {197, Executor::kCoreWorker, &CoreWorker::feedAndCut},          // feed and cut
};

CoreWorker::CoreWorker(Board& board, PrinterLink::Pause pause)
    : board_(board), printer_(board.paths().printerLine, std::move(pause)) {}

// The start-up order: 1. status reset; 2. cashier, section and discount
// tables; 3. identity records; 4. SD card; 5. archive and counter store,
// then the status from the archive; 6. greeting.
void CoreWorker::init() {
  // The settings cache reads its file from this board when first asked.
  settingsStore().bind(&board_);
  FrStatus::reset();
  initCashierTable(board_);
  initSectionTable(board_);
  initDiscountTable(board_);
  // A memory that takes no writes still gives its tables; that nothing
  // written there from now on is kept is said once, here.
  if (board_.isReadOnly(board_.paths().nvDir)) {
    diagLine("non-volatile memory " + board_.paths().nvDir +
             " is read-only: tables, settings, the counter store and the record of the last "
             "document are not kept");
  }
  if (!loadIdentity(board_, identityStore()).ok()) {
    FrStatus::raiseFlags(FrStatus::kDeviceDataError);
  }
  startStorage(board_, printer_, &storage_);
  printGreeting(board_, printer_);
}

void CoreWorker::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    runOnce();
    std::this_thread::sleep_for(kTick);
  }
}

bool CoreWorker::runOnce() {
  CoreTransaction t;
  if (!queue_.pop(t)) return false;
  CoreApiResult result = dispatch(t);
  result.setId(t.id());
  queue_.postResult(result);
  return true;
}

CoreApiResult CoreWorker::dispatch(const CoreTransaction& t) {
  const Command* command = findCommand(t.command());
  if (command == nullptr) return CoreApiResult(kNotRecognised);
  return (this->*(command->handler))(t);
}

const CoreWorker::Command* CoreWorker::findCommand(uint8_t code) {
  for (const Command& c : kCommands) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

CoreApiResult CoreWorker::configure(const CoreTransaction& t) {
  return ConfigWorker(board_).execute(t);
}

CoreApiResult CoreWorker::execDocuments(const CoreTransaction& t) {
  return DocumentsWorker(board_, storage_.get(), printer_).execute(t);
}

CoreApiResult CoreWorker::setSerialNumber(const CoreTransaction& t) {
  CashierHeader header = readCashierHeader(t.payload());
  if (header.code != 0) return CoreApiResult(header.code);
  IdentityStore& identity = identityStore();
  // The serial number is the factory's: once a valid record holds one, it
  // never changes.
  if (identity.modelData()->isValid()) return CoreApiResult(kSerialAlreadySet);
  const std::string& serial = header.data;
  if (serial.size() != ModelData::kSerialSize) return CoreApiResult(kMalformedSerial);
  if (!header.cashier.hasRights(kRightSerialNumber)) return CoreApiResult(kRightsMissing);
  if (!allDigits(serial)) return CoreApiResult(kMalformedSerial);
  // Without a key the memory keeps (its write failed at the start), the
  // record would be sealed with none, and would never verify once the next
  // start has drawn and kept one.
  if (identity.deviceKey().empty()) return CoreApiResult(kDeviceDataError);
  ModelData record;  // the model code and the default name
  record.setSerial(serial);
  if (!record.seal(identity.deviceKey())) return CoreApiResult(kMalformedSerial);
  if (!writeModelData(board_, record)) {
    FrStatus::raiseFlags(FrStatus::kDeviceDataError);
    return CoreApiResult(kDeviceDataError);
  }
  identity.publish(record);
  return CoreApiResult(0);
}

CoreApiResult CoreWorker::execReports(const CoreTransaction& t) {
  return ReportsWorker(board_, storage_.get(), printer_).execute(t);
}

}  // namespace fr
