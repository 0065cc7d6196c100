/*
 * Keeps the discounts in force in a map guarded by a mutex, with a file of fixed-size records
 * behind it. initDiscountTable has to run first: it binds the board without which writeDiscount
 * fails, and fills the map that getDiscount searches. The sum and label functions work only on the
 * entry they are given and do not consult the map.
 */
#include "tables/discount.h"

#include <map>
#include <mutex>

#include "fiscal/bytes.h"
#include "tables/table_file.h"
#include "tables/table_state.h"

namespace fr {
namespace {

// "СКИДКА" in CP866: the label of a discount without a name.
constexpr char kDiscountWord[] = "\x91\x8A\x88\x84\x8A\x80";

// Number, kind and value come first: 1 + 4 + 8 = 13. The 128-byte name field then ends the record
// at 141.
constexpr size_t kNameOffset = 13;

// The discounts in force, by number.
using DiscountTable = TableState<std::map<uint8_t, Discount>>;

DiscountTable& table() {
  static DiscountTable t("DISCOUNTS");
  return t;
}

}  // namespace

std::string Discount::toRecord() const {
  std::string record(kRecordSize, '\0');
  storeU8(&record, 0, number);
  storeU32(&record, 1, static_cast<uint32_t>(kind));
  storeU64(&record, 5, static_cast<uint64_t>(value));
  storeNameField(&record, kNameOffset, name, kMaxName);
  return record;
}

bool Discount::fromRecord(std::string_view bytes) {
  if (bytes.size() != kRecordSize) return false;
  number = byteAt(bytes, 0);
  kind = static_cast<int32_t>(loadU32(bytes, 1));
  value = static_cast<int64_t>(loadU64(bytes, 5));
  // The last byte is the terminator whatever the record holds.
  name = fieldText(bytes.substr(kNameOffset, kMaxName));
  return isTableEntryNumber(number);
}

bool initDiscountTable(Board& board) {
  DiscountTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.board = &board;
  t.memory.clear();
  auto keepInForce = [&t](size_t, std::string_view record) {
    Discount entry;
    entry.fromRecord(record);
    // emplace leaves an existing key alone, so a later record with the same number cannot replace
    // an earlier one.
    if (entry.isInForce()) t.memory.emplace(entry.number, entry);
  };
  return loadTableFile(board, t.path(), Discount::kRecordSize, keepInForce);
}

bool getDiscount(int n, Discount* out) {
  if (!isTableEntryNumber(n)) return false;
  DiscountTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.memory.find(static_cast<uint8_t>(n));
  *out = it != t.memory.end() ? it->second : Discount();
  out->number = static_cast<uint8_t>(n);
  return true;
}

bool writeDiscount(const Discount& entry) {
  if (!isTableEntryNumber(entry.number)) return false;
  DiscountTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.board == nullptr) return false;
  t.memory.erase(entry.number);
  std::string record = entry.toRecord();
  if (!writeTableRecord(*t.board, t.path(), entry.number, record)) return false;
  // The map takes the entry as decoded from the record, so a name over 127 bytes is cut in memory
  // just as in the file.
  Discount stored;
  stored.fromRecord(record);
  if (stored.isInForce()) t.memory.emplace(stored.number, stored);
  return true;
}

Amount discountSum(const Discount& entry, const Amount& sum) {
  Amount result(sum.divisor());
  if (sum.raw() <= 0 || entry.value <= 0) return result;
  // Any kind other than a percentage lands here, kNone included, so callers check isInForce first.
  if (entry.kind != Discount::kPercentage) return Amount::kopecks(entry.value);
  // Divisor 100 turns hundredths into percent: a value of 1000 is 10.00, and a sum of 250.00 gives
  // 250.00 * 10 / 100 = 25.00.
  double percent = Amount(100, entry.value).toDouble();
  result.setDouble(sum.toDouble() * percent / 100.0);
  return result;
}

std::string discountLabel(const Discount& entry) {
  if (!entry.isInForce()) return std::string();
  if (!entry.name.empty()) return entry.name;
  std::string label = kDiscountWord;
  if (entry.kind == Discount::kPercentage) label += " " + Amount(100, entry.value).toText() + "%";
  return label;
}

void resetDiscountTable() {
  table().reset();
}

}  // namespace fr
