#include "tables/cashier.h"

#include <map>
#include <mutex>

#include "fiscal/bytes.h"
#include "tables/table_file.h"
#include "tables/table_state.h"

namespace fr {
namespace {

// Set by the build (cache variable FISCAL_ADMIN_PASSWORD); never printed.
constexpr uint32_t kInitialAdminPassword = FISCAL_ADMIN_PASSWORD;
static_assert(kInitialAdminPassword != 0, "the initial administrator password must not be 0");

// "ЦТО" in CP866: the name of the administrator on a new register.
constexpr char kAdminName[] = "\x96\x92\x8E";

constexpr size_t kNameOffset = 7;

// The cache: entries used for a login or written since start, as stored.
using CashierTable = TableState<std::map<uint8_t, Cashier>>;

CashierTable& table() {
  static CashierTable t("CASHIERS");
  return t;
}

// The entry as its record keeps it, which is what the cache must hold.
Cashier asStored(const Cashier& entry) {
  Cashier stored;
  stored.fromRecord(entry.toRecord());
  return stored;
}

bool readLocked(CashierTable& t, int n, Cashier* out) {
  if (t.board == nullptr || !isTableEntryNumber(n)) return false;
  std::string record;
  if (!readTableRecord(*t.board, t.path(), Cashier::kRecordSize, n, &record)) return false;
  out->fromRecord(record);
  out->number = static_cast<uint8_t>(n);
  return true;
}

bool writeLocked(CashierTable& t, const Cashier& entry) {
  if (t.board == nullptr || !isTableEntryNumber(entry.number)) return false;
  Cashier stored = asStored(entry);
  Cashier previous;
  if (stored.password == 0 && readLocked(t, stored.number, &previous)) {
    stored.password = previous.password;
  }
  if (!writeTableRecord(*t.board, t.path(), stored.number, stored.toRecord())) return false;
  t.memory[stored.number] = stored;
  return true;
}

}  // namespace

bool Cashier::isValid() const {
  return isTableEntryNumber(number) && password != 0 && rights != 0 && !name.empty();
}

std::string Cashier::toRecord() const {
  std::string record(kRecordSize, '\0');
  storeU8(&record, 0, number);
  storeU16(&record, 1, rights);
  storeU32(&record, 3, password);
  storeNameField(&record, kNameOffset, name, kMaxName);
  return record;
}

std::string Cashier::toRecordForHost() const {
  std::string record = toRecord();
  storeU32(&record, 3, 0);
  return record;
}

bool Cashier::fromRecord(std::string_view bytes) {
  if (bytes.size() != kRecordSize) return false;
  number = byteAt(bytes, 0);
  rights = loadU16(bytes, 1);
  password = loadU32(bytes, 3);
  // The last byte is the terminator whatever the record holds.
  name = fieldText(bytes.substr(kNameOffset, kMaxName));
  return isTableEntryNumber(number);
}

bool initCashierTable(Board& board) {
  CashierTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.board = &board;
  t.memory.clear();
  // A file too short to hold every record is a creation that a power loss
  // cut short: without the administrator's record nobody could log in again.
  if (tableFileComplete(board, t.path(), Cashier::kRecordSize)) return true;
  Cashier admin;
  admin.number = Cashier::kAdminNumber;
  admin.rights = Cashier::kAdminRights;
  admin.password = kInitialAdminPassword;
  admin.name = kAdminName;
  std::string content = numberedRecords(Cashier::kRecordSize);
  content.replace((Cashier::kAdminNumber - 1) * Cashier::kRecordSize, Cashier::kRecordSize,
                  admin.toRecord());
  return createTableFile(board, t.path(), content);
}

bool readCashier(int n, Cashier* out) {
  CashierTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return readLocked(t, n, out);
}

bool writeCashier(const Cashier& entry) {
  CashierTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return writeLocked(t, entry);
}

bool authorizeCashier(int n, uint32_t password, Cashier* out) {
  CashierTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = isTableEntryNumber(n) ? t.memory.find(static_cast<uint8_t>(n)) : t.memory.end();
  if (it == t.memory.end()) {
    Cashier entry;
    if (!readLocked(t, n, &entry)) return false;
    it = t.memory.emplace(entry.number, entry).first;
  }
  *out = it->second;
  return out->password == password && out->isValid();
}

CashierWriteResult writeCashierEntry(const Cashier& caller, Cashier received) {
  if (received.number == Cashier::kAdminNumber) {
    if (!caller.isAdmin()) return CashierWriteResult::kNotAdmin;
    if (received.name.empty()) received.name = caller.name;
    if (received.password == 0) received.password = caller.password;
    received.rights = Cashier::kAdminRights;
  }
  return writeCashier(received) ? CashierWriteResult::kWritten : CashierWriteResult::kFailed;
}

void resetCashierTable() {
  table().reset();
}

}  // namespace fr
