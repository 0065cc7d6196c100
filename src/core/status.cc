/*
 * Keeps the single process-wide copy of both status records and decides from them whether an
 * operation may run now. Each public function takes the lock once for its own duration, so two
 * calls in a row are not one atomic step. Plain accessors go through get and set, which pick the
 * record from the member pointer's class. The checks build a View of both records under the lock
 * and walk constant tables of conditions. The mutex is not recursive, so code holding it must use
 * gStore or a View and not call the public functions.
 */
#include "core/status.h"

#include <mutex>
#include <span>
#include <type_traits>

namespace fr::FrStatus {
namespace {

// The process-wide records and their lock. Constant-initialised, so the
// records are in their reset state before any code runs.
struct Store {
  std::mutex mutex;
  StatusStruct status;
  CycleStatus cycle;
};

// constinit makes the build fail if a member ever needs run-time construction, so static
// initialisers elsewhere can already use the store.
constinit Store gStore;

template <class Record>
Record& recordOf() {
  // Takes no lock itself: the caller must hold it for as long as it uses the reference.
  if constexpr (std::is_same_v<Record, StatusStruct>) {
    return gStore.status;
  } else {
    return gStore.cycle;
  }
}

// A field read or write on either record under the lock, named by the
// record's accessor.
template <class Record, class Value>
Value get(Value (Record::*getter)() const) {
  std::lock_guard<std::mutex> lock(gStore.mutex);
  // The result is built before the lock is released, so a string from bytes is a whole copy from
  // one moment.
  return (recordOf<Record>().*getter)();
}

// type_identity_t keeps v out of deduction: Value comes from the setter alone and the argument
// converts to it.
template <class Record, class Value>
void set(void (Record::*setter)(Value), std::type_identity_t<Value> v) {
  std::lock_guard<std::mutex> lock(gStore.mutex);
  (recordOf<Record>().*setter)(v);
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> lock(gStore.mutex);
  // A fresh StatusStruct is not all zero: mark returns to kMark. Both records change under one
  // hold, so a check never sees one reset and the other old.
  gStore.status = StatusStruct();
  gStore.cycle = CycleStatus();
}

std::string statusBytes() {
  return get(&StatusStruct::bytes);
}
std::string cycleBytes() {
  return get(&CycleStatus::bytes);
}

// True when at least one bit of mask is set, not necessarily all of them; a mask of 0 gives false.
bool testFlags(uint16_t mask) {
  return (get(&StatusStruct::flags) & mask) != 0;
}

void raiseFlags(uint16_t mask) {
  // Read and write share one hold. Calling flags and then setFlags would release the lock in
  // between, and a change made there by another thread would be lost.
  std::lock_guard<std::mutex> lock(gStore.mutex);
  gStore.status.setFlags(gStore.status.flags() | mask);
}

void clearFlags(uint16_t mask) {
  std::lock_guard<std::mutex> lock(gStore.mutex);
  // ~mask is computed as int, so the cast brings it back to 16 bits. With flags 0x0019 and mask
  // 0x0011, 0x0019 & 0xFFEE leaves 0x0008.
  gStore.status.setFlags(gStore.status.flags() & static_cast<uint16_t>(~mask));
}

uint16_t flags() {
  return get(&StatusStruct::flags);
}
// Replaces the whole word, including bits changed since the caller read it; raiseFlags and
// clearFlags are the way to change single bits.
void setFlags(uint16_t word) {
  set(&StatusStruct::setFlags, word);
}

uint8_t registrationCount() {
  return get(&StatusStruct::registrationCount);
}
void setRegistrationCount(uint8_t v) {
  set(&StatusStruct::setRegistrationCount, v);
}
uint8_t mark() {
  return get(&StatusStruct::mark);
}
void setMark(uint8_t v) {
  set(&StatusStruct::setMark, v);
}
uint16_t shiftNumber() {
  return get(&StatusStruct::shiftNumber);
}
void setShiftNumber(uint16_t v) {
  set(&StatusStruct::setShiftNumber, v);
}
uint32_t lastDocNumber() {
  return get(&StatusStruct::lastDocNumber);
}
void setLastDocNumber(uint32_t v) {
  set(&StatusStruct::setLastDocNumber, v);
}
uint32_t lastDocTime() {
  return get(&StatusStruct::lastDocTime);
}
void setLastDocTime(uint32_t v) {
  set(&StatusStruct::setLastDocTime, v);
}
uint16_t receiptNumber() {
  return get(&StatusStruct::receiptNumber);
}
void setReceiptNumber(uint16_t v) {
  set(&StatusStruct::setReceiptNumber, v);
}
uint8_t openDocType() {
  return get(&StatusStruct::openDocType);
}
void setOpenDocType(uint8_t v) {
  set(&StatusStruct::setOpenDocType, v);
}
uint32_t freeCapacity() {
  return get(&StatusStruct::freeCapacity);
}
void setFreeCapacity(uint32_t v) {
  set(&StatusStruct::setFreeCapacity, v);
}

uint32_t openDocNumber() {
  return get(&CycleStatus::openDocNumber);
}
void setOpenDocNumber(uint32_t v) {
  set(&CycleStatus::setOpenDocNumber, v);
}
uint32_t openTime() {
  return get(&CycleStatus::openTime);
}
void setOpenTime(uint32_t v) {
  set(&CycleStatus::setOpenTime, v);
}
uint32_t lastShiftDocNumber() {
  return get(&CycleStatus::lastShiftDocNumber);
}
void setLastShiftDocNumber(uint32_t v) {
  set(&CycleStatus::setLastShiftDocNumber, v);
}
uint32_t closeTime() {
  return get(&CycleStatus::closeTime);
}
void setCloseTime(uint32_t v) {
  set(&CycleStatus::setCloseTime, v);
}
uint64_t cash() {
  return get(&CycleStatus::cash);
}
void setCash(uint64_t v) {
  set(&CycleStatus::setCash, v);
}

// The checks. Each is a table of conditions, tried in order; the first that
// holds refuses the operation with its code.
namespace {

constexpr uint32_t kMinFreeCapacity = 10;
// Lower than the general minimum: with 5 to 9 left, a withdrawal still passes where a deposit or
// receipt is refused with 6.
constexpr uint32_t kMinFreeCapacityForWithdrawal = 5;
constexpr uint8_t kMaxRegistrations = 50;
constexpr uint16_t kMaxReceiptsPerShift = 3000;
// 24 hours.
constexpr int64_t kMaxShiftSeconds = 86400;

// What a condition looks at: the records (under the lock) and the clock.
struct View {
  // References into gStore, so a View must not outlive the lock under which it was made.
  const StatusStruct& status;
  const CycleStatus& cycle;
  int64_t now;

  bool flag(uint16_t mask) const { return (status.flags() & mask) != 0; }
};

// holds answers true when the operation must be refused. Plain function pointers let the tables be
// compile-time constants.
struct Condition {
  bool (*holds)(const View&);
  int code;
};

using Table = std::span<const Condition>;

bool foreignArchive(const View& v) {
  return v.flag(kForeignArchive);
}
// An inverted test, like archiveUnusable: with the flags at 0 after a reset it holds, so the
// general check refuses until the card flag is raised.
bool cardAbsent(const View& v) {
  return !v.flag(kCardPresent);
}
bool archiveUnusable(const View& v) {
  return !v.flag(kUsableArchive);
}
bool archiveClosed(const View& v) {
  return v.flag(kArchiveClosed);
}
bool deviceDataError(const View& v) {
  return v.flag(kDeviceDataError);
}
bool printerSilent(const View& v) {
  return v.flag(kPrinterSilent);
}
// Only paper that has run out refuses; kPaperLow appears in no table.
bool paperOut(const View& v) {
  return v.flag(kPaperOut);
}

bool shiftOpen(const View& v) {
  return v.flag(kShiftOpen);
}
bool shiftNotOpen(const View& v) {
  return !v.flag(kShiftOpen);
}
bool registrationsExhausted(const View& v) {
  return v.status.registrationCount() >= kMaxRegistrations;
}
// Free capacity is 0 after a reset, so this holds until a real figure has been set.
bool archiveNearlyFull(const View& v) {
  return v.status.freeCapacity() < kMinFreeCapacity;
}
bool archiveTooFullForWithdrawal(const View& v) {
  return v.status.freeCapacity() < kMinFreeCapacityForWithdrawal;
}
// Signed, so that a clock set back before the opening never counts as late.
bool shiftTooLong(const View& v) {
  // Exactly 86400 seconds still passes and 86401 does not. Tables using this test put shiftNotOpen
  // first, so the opening time counts only while the shift flag is set.
  return v.now - static_cast<int64_t>(v.cycle.openTime()) > kMaxShiftSeconds;
}
// A count of 2999 passes; 3000 refuses.
bool receiptsExhausted(const View& v) {
  return v.status.receiptNumber() >= kMaxReceiptsPerShift;
}
bool drawerEmpty(const View& v) {
  return v.cycle.cash() == 0;
}

// The order decides the code: when the card and usable-archive flags are both clear, the answer is
// 15 and not 5.
constexpr Condition kArchiveChecks[] = {
    {foreignArchive, 32}, {cardAbsent, 15},      {archiveUnusable, 5},
    {archiveClosed, 31},  {deviceDataError, 25},
};

constexpr Condition kPrinterChecks[] = {
    {printerSilent, 53},
    {paperOut, 54},
};

constexpr Condition kRegistrationChecks[] = {
    {shiftOpen, 26},
    {registrationsExhausted, 33},
    {archiveNearlyFull, 6},
};
constexpr Condition kShiftOpenChecks[] = {{shiftOpen, 26}, {archiveNearlyFull, 6}};
// Has no age or capacity condition, so a shift past 24 hours or a nearly full archive does not by
// itself prevent closing.
constexpr Condition kShiftCloseChecks[] = {{shiftNotOpen, 27}};
constexpr Condition kArchiveCloseChecks[] = {{shiftOpen, 26}};
constexpr Condition kCashDepositChecks[] = {
    {shiftNotOpen, 27},
    {archiveNearlyFull, 6},
    {shiftTooLong, 51},
};
// Unlike a deposit, a withdrawal is not refused for the shift's age.
constexpr Condition kCashWithdrawalChecks[] = {
    {shiftNotOpen, 27},
    {archiveTooFullForWithdrawal, 6},
    {drawerEmpty, 40},
};
constexpr Condition kReceiptChecks[] = {
    {shiftNotOpen, 27},
    {archiveNearlyFull, 6},
    {shiftTooLong, 51},
    {receiptsExhausted, 50},
};

struct OperationChecks {
  Operation op;
  Table conditions;
};

// An operation added to the enum without a row here still compiles, but gets only the general
// check.
constexpr OperationChecks kOperationChecks[] = {
    {Operation::kRegistration, kRegistrationChecks},
    {Operation::kShiftOpen, kShiftOpenChecks},
    {Operation::kShiftClose, kShiftCloseChecks},
    {Operation::kArchiveClose, kArchiveCloseChecks},
    {Operation::kCashDeposit, kCashDepositChecks},
    {Operation::kCashWithdrawal, kCashWithdrawalChecks},
    {Operation::kReceipt, kReceiptChecks},
};

// Returns 0 when nothing holds, so 0 cannot serve as a refusal code in a table.
int firstRefusal(Table table, const View& v) {
  for (const Condition& c : table) {
    if (c.holds(v)) return c.code;
  }
  return 0;
}

// The general check on a view taken under the lock.
int generalCheckOf(const View& v, bool withPrinter) {
  int code = firstRefusal(kArchiveChecks, v);
  if (code != 0 || !withPrinter) return code;
  return firstRefusal(kPrinterChecks, v);
}

}  // namespace

int generalCheck(bool withPrinter) {
  std::lock_guard<std::mutex> lock(gStore.mutex);
  // The clock is passed as 0 because no archive or printer condition reads it.
  return generalCheckOf(View{gStore.status, gStore.cycle, 0}, withPrinter);
}

int checkOperation(Operation op, int64_t now) {
  std::lock_guard<std::mutex> lock(gStore.mutex);
  View v{gStore.status, gStore.cycle, now};
  for (const OperationChecks& row : kOperationChecks) {
    if (row.op != op) continue;
    int code = firstRefusal(row.conditions, v);
    // The operation's own refusal comes first: a receipt with neither an open shift nor a card
    // answers 27, not 15.
    return code != 0 ? code : generalCheckOf(v, true);
  }
  // An operation without conditions of its own gets the general check alone.
  return generalCheckOf(v, true);
}

}  // namespace fr::FrStatus
