#include "workers/config_worker.h"

#include <algorithm>
#include <string>
#include <utility>

#include "config/settings.h"
#include "config/version.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "printing/text_style.h"
#include "tables/cashier.h"
#include "tables/cashier_header.h"
#include "tables/discount.h"
#include "tables/section.h"

namespace fr {
namespace {

// Answer codes of the configuration commands (besides the header's 18, 19).
constexpr int kNotRecognised = 10;
constexpr int kRightsMissing = 16;
constexpr int kEntryUnreadable = 17;
constexpr int kRefused = 20;  // table number not 1..3, unknown setting id, refused value
constexpr int kWriteFailed = 21;
constexpr int kMalformed = 22;
constexpr int kClockTooEarly = 23;

// Changing the clock, the device settings and the printer settings.
constexpr uint16_t kRightSettings = 0x0004;
constexpr uint16_t kNoRights = 0;

// One of the tables the host reads and writes by number.
struct Table {
  int number;
  // The record of entry n as the host receives it; false when unreadable.
  bool (*read)(int n, std::string* record);
  // Decodes a received record and stores it for caller; an answer code.
  int (*write)(const Cashier& caller, std::string_view record);
};

bool readCashierRecord(int n, std::string* record) {
  Cashier entry;
  if (!readCashier(n, &entry)) return false;
  *record = entry.toRecordForHost();
  return true;
}

int writeCashierRecord(const Cashier& caller, std::string_view record) {
  Cashier entry;
  if (!entry.fromRecord(record)) return kMalformed;
  switch (writeCashierEntry(caller, entry)) {
    case CashierWriteResult::kWritten:
      return 0;
    case CashierWriteResult::kNotAdmin:
      return kRightsMissing;
    case CashierWriteResult::kFailed:
      break;
  }
  return kWriteFailed;
}

// Sections and discounts: read by number, written as received.
template <class Entry, bool (*fetch)(int, Entry*)>
bool readReferenceRecord(int n, std::string* record) {
  Entry entry;
  if (!fetch(n, &entry)) return false;
  *record = entry.toRecord();
  return true;
}

template <class Entry, bool (*store)(const Entry&)>
int writeReferenceRecord(const Cashier&, std::string_view record) {
  Entry entry;
  if (!entry.fromRecord(record)) return kMalformed;
  return store(entry) ? 0 : kWriteFailed;
}

// The tables by number. Discounts are read through getDiscount, so that one
// out of force reads as an empty entry.
const Table kTables[] = {
    {1, readCashierRecord, writeCashierRecord},
    {2, readReferenceRecord<Section, getSection>, writeReferenceRecord<Section, writeSection>},
    {3, readReferenceRecord<Discount, getDiscount>, writeReferenceRecord<Discount, writeDiscount>},
};

const Table* findTable(int number) {
  for (const Table& t : kTables) {
    if (t.number == number) return &t;
  }
  return nullptr;
}

// The cashier table needs its own right; every other number, even one that
// names no table, the right of the reference tables.
uint16_t tableRights(int table) {
  return table == 1 ? Cashier::kRightCashierTable : Cashier::kRightReferenceTables;
}

// The header and table-number steps of the table commands. The table number
// is taken off the data; it stays 0 when the header failed or no data
// followed it.
struct TableRequest {
  CashierHeader header;
  int table = 0;
  int code = 0;
};

TableRequest readTableRequest(std::string_view payload) {
  TableRequest r{readCashierHeader(payload)};
  r.code = r.header.code;
  if (r.code != 0 || r.header.data.empty()) return r;
  r.table = byteAt(r.header.data, 0);
  r.header.data.erase(0, 1);
  if (findTable(r.table) == nullptr) r.code = kRefused;
  return r;
}

// The header's code, else whether the cashier has every bit of rights.
int checkCaller(const CashierHeader& header, uint16_t rights) {
  if (header.code != 0) return header.code;
  return header.cashier.hasRights(rights) ? 0 : kRightsMissing;
}

// A setting read: the header, then the setting id in the first data byte.
// valueOf(id) gives the value, empty for an id that has none.
template <class ValueOf>
CoreApiResult readSetting(std::string_view payload, ValueOf valueOf) {
  CashierHeader header = readCashierHeader(payload);
  if (int code = checkCaller(header, kNoRights)) return CoreApiResult(code);
  if (header.data.empty()) return CoreApiResult(kMalformed);
  std::string value = valueOf(byteAt(header.data, 0));
  if (value.empty()) return CoreApiResult(kRefused);
  return CoreApiResult(0, std::move(value));
}

// A setting write: the header, the right to change settings, then the
// setting id and a value of at least one byte. change(id, value) sets and
// saves it and gives the answer code.
template <class Change>
CoreApiResult writeSetting(std::string_view payload, Change change) {
  CashierHeader header = readCashierHeader(payload);
  if (int code = checkCaller(header, kRightSettings)) return CoreApiResult(code);
  if (header.data.size() < 2) return CoreApiResult(kMalformed);
  return CoreApiResult(change(byteAt(header.data, 0), std::string_view(header.data).substr(1)));
}

std::string fixed32(uint32_t v) {
  std::string out;
  putFixed32(&out, v);
  return out;
}

}  // namespace

const ConfigWorker::Command ConfigWorker::kCommands[] = {
    {1, &ConfigWorker::readTableEntry},
    {2, &ConfigWorker::writeTableEntry},
    {3, &ConfigWorker::readClock},
    {4, &ConfigWorker::setClock},
    {64, &ConfigWorker::readDeviceSetting},
    {65, &ConfigWorker::writeDeviceSetting},
    {193, &ConfigWorker::readPrinterSetting},
    {194, &ConfigWorker::writePrinterSetting},
};

CoreApiResult ConfigWorker::execute(const CoreTransaction& t) {
  for (const Command& c : kCommands) {
    if (c.code == t.command()) return (this->*(c.handler))(t.payload());
  }
  return CoreApiResult(kNotRecognised);
}

CoreApiResult ConfigWorker::readTableEntry(std::string_view payload) {
  TableRequest r = readTableRequest(payload);
  // The rights come before the header's code, on whatever entry the header
  // produced: a malformed header has an empty entry and answers 16.
  if (!r.header.cashier.hasRights(tableRights(r.table))) return CoreApiResult(kRightsMissing);
  if (r.code != 0) return CoreApiResult(r.code);
  if (r.header.data.empty()) return CoreApiResult(kBadCashierHeader);  // no entry number
  std::string record;
  if (!findTable(r.table)->read(byteAt(r.header.data, 0), &record)) {
    return CoreApiResult(kEntryUnreadable);
  }
  return CoreApiResult(0, std::move(record));
}

CoreApiResult ConfigWorker::writeTableEntry(std::string_view payload) {
  TableRequest r = readTableRequest(payload);
  int code = r.code;
  if (code == 0) code = checkCaller(r.header, tableRights(r.table));
  if (code == 0) {
    const Table* table = findTable(r.table);
    code = table == nullptr ? kRefused : table->write(r.header.cashier, r.header.data);
  }
  // Whatever the outcome, the host gets back what followed the header and
  // the table number: the record as received.
  return CoreApiResult(code, std::move(r.header.data));
}

CoreApiResult ConfigWorker::readClock(std::string_view) {
  return CoreApiResult(0, fixed32(static_cast<uint32_t>(board_.now())));
}

CoreApiResult ConfigWorker::setClock(std::string_view payload) {
  CashierHeader header = readCashierHeader(payload);
  if (int code = checkCaller(header, kRightSettings)) return CoreApiResult(code);
  if (header.data.size() != 4) return CoreApiResult(kMalformed);
  uint32_t t = loadU32(header.data, 0);
  // A new document must not carry a time earlier than the last stored one,
  // and no clock before the program was built can be right.
  int64_t earliest = std::max<int64_t>(FrStatus::lastDocTime(), buildTime());
  if (t < earliest) return CoreApiResult(kClockTooEarly);
  board_.setClock(t);
  return CoreApiResult(0, std::move(header.data));
}

CoreApiResult ConfigWorker::readDeviceSetting(std::string_view payload) {
  return readSetting(payload, [](uint8_t id) { return settingsStore().reload().valueById(id); });
}

CoreApiResult ConfigWorker::writeDeviceSetting(std::string_view payload) {
  return writeSetting(payload, [](uint8_t id, std::string_view value) {
    FrSettings settings = settingsStore().get();
    if (!settings.setById(id, value)) return kRefused;
    // The store keeps its cache when the file could not be written.
    return settingsStore().save(settings) ? 0 : kWriteFailed;
  });
}

CoreApiResult ConfigWorker::readPrinterSetting(std::string_view payload) {
  return readSetting(payload,
                     [this](uint8_t id) { return PrinterSettings::load(board_).valueById(id); });
}

CoreApiResult ConfigWorker::writePrinterSetting(std::string_view payload) {
  return writeSetting(payload, [this](uint8_t id, std::string_view value) {
    PrinterSettings settings = PrinterSettings::load(board_);
    if (!settings.setById(id, value)) return kRefused;
    if (!settings.save(board_)) return kWriteFailed;
    // New print styles take a new width at once, but only once it is stored.
    if (id == 1) setDefaultPaperWidth(settings.paperWidth);
    return 0;
  });
}

}  // namespace fr
