// The counter records of the archive, the counter store and the documents:
// the shift and since-registration Counters, the GrossCounters and the
// per-section sums. They are held as fields and read and written byte by
// byte at fixed offsets (little-endian), never copied as structs.
//
// Sums are kopecks (unsigned 64-bit); counts wrap at their width. The four
// operation blocks of a record are indexed by operation type: 0 sale,
// 1 purchase, 2 sale return, 3 purchase return. Whenever a record passes
// through fromBytes or toBytes, the type byte of each block is its index.
// encodeTo writes the same bytes as toBytes into the kSize bytes at dst, so
// that a record is encoded in place without temporaries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fr {

constexpr int kOperationTypes = 4;
constexpr int kTaxCodes = 5;  // tax codes 1 … 5
constexpr int kReservedSums = 3;

// Counts and sums of one operation type, without tax sums (53 bytes):
// type, count, total, cash, non-cash, three reserved sums.
class GrossOperationCounters {
 public:
  static constexpr size_t kSize = 53;

  uint8_t type() const { return type_; }
  void setType(uint8_t v) { type_ = v; }
  uint32_t count() const { return count_; }
  void setCount(uint32_t v) { count_ = v; }
  uint64_t total() const { return total_; }
  void setTotal(uint64_t v) { total_ = v; }
  uint64_t cash() const { return cash_; }
  void setCash(uint64_t v) { cash_ = v; }
  uint64_t nonCash() const { return nonCash_; }
  void setNonCash(uint64_t v) { nonCash_ = v; }
  // i = 0 … 2; other indexes read 0 and write nothing.
  uint64_t reserved(int i) const;
  void setReserved(int i, uint64_t v);

  // Adds the count, the total and the five payment sums (cash, non-cash and
  // the reserved ones) of another block; the type stays.
  void addSums(const GrossOperationCounters& other);

  // Exactly kSize bytes, else unchanged and false.
  bool fromBytes(std::string_view bytes);
  std::string toBytes() const;
  void encodeTo(char* dst) const;

  bool operator==(const GrossOperationCounters&) const = default;

 private:
  uint8_t type_ = 0;
  uint32_t count_ = 0;
  uint64_t total_ = 0;
  uint64_t cash_ = 0;
  uint64_t nonCash_ = 0;
  std::array<uint64_t, kReservedSums> reserved_{};
};

// The full block of one operation type (93 bytes): the gross block followed
// by the sums of tax codes 1 … 5.
class OperationCounters : public GrossOperationCounters {
 public:
  static constexpr size_t kSize = 93;

  // code = 1 … 5; other codes read 0 and write nothing.
  uint64_t tax(int code) const;
  void setTax(int code, uint64_t v);

  // addSums and the five tax sums.
  void addSumsAndTaxes(const OperationCounters& other);

  bool fromBytes(std::string_view bytes);
  std::string toBytes() const;
  void encodeTo(char* dst) const;

  bool operator==(const OperationCounters&) const = default;

 private:
  std::array<uint64_t, kTaxCodes> taxes_{};
};

// Bytes 0–25, shared by Counters and GrossCounters.
class CounterHeader {
 public:
  static constexpr size_t kSize = 26;

  // The shift number in a shift record; the number of shifts in a record
  // since registration or in a sum of shifts.
  uint16_t shiftNumber() const { return shiftNumber_; }
  void setShiftNumber(uint16_t v) { shiftNumber_ = v; }
  uint16_t depositsCount() const { return depositsCount_; }
  void setDepositsCount(uint16_t v) { depositsCount_ = v; }
  uint16_t withdrawalsCount() const { return withdrawalsCount_; }
  void setWithdrawalsCount(uint16_t v) { withdrawalsCount_ = v; }
  uint64_t depositsSum() const { return depositsSum_; }
  void setDepositsSum(uint64_t v) { depositsSum_ = v; }
  uint64_t withdrawalsSum() const { return withdrawalsSum_; }
  void setWithdrawalsSum(uint64_t v) { withdrawalsSum_ = v; }
  uint32_t receiptsCount() const { return receiptsCount_; }
  void setReceiptsCount(uint32_t v) { receiptsCount_ = v; }

  // Adds every field of another header except bytes 0–1.
  void addCountsAndSums(const CounterHeader& other);

  bool fromBytes(std::string_view bytes);
  std::string toBytes() const;
  void encodeTo(char* dst) const;

  bool operator==(const CounterHeader&) const = default;

 private:
  uint16_t shiftNumber_ = 0;
  uint16_t depositsCount_ = 0;
  uint16_t withdrawalsCount_ = 0;
  uint64_t depositsSum_ = 0;
  uint64_t withdrawalsSum_ = 0;
  uint32_t receiptsCount_ = 0;
};

// Counters of a shift or since the last registration (406 bytes): the
// header, the cash in the drawer and four OperationCounters.
class Counters : public CounterHeader {
 public:
  static constexpr size_t kSize = 406;

  // Every count and sum zero; block types 0 … 3.
  Counters();

  uint64_t cashInDrawer() const { return cashInDrawer_; }
  void setCashInDrawer(uint64_t v) { cashInDrawer_ = v; }
  // type = 0 … 3.
  const OperationCounters& block(int type) const { return blocks_[type]; }
  OperationCounters& block(int type) { return blocks_[type]; }

  bool fromBytes(std::string_view bytes);
  std::string toBytes() const;
  void encodeTo(char* dst) const;

  bool operator==(const Counters&) const = default;

 private:
  uint64_t cashInDrawer_ = 0;
  std::array<OperationCounters, kOperationTypes> blocks_;
};

// Gross counters since the archive was made, or a sum of shifts (238
// bytes): the header and four GrossOperationCounters; no cash in the drawer.
class GrossCounters : public CounterHeader {
 public:
  static constexpr size_t kSize = 238;

  // Every count and sum zero; block types 0 … 3.
  GrossCounters();

  // type = 0 … 3.
  const GrossOperationCounters& block(int type) const { return blocks_[type]; }
  GrossOperationCounters& block(int type) { return blocks_[type]; }

  bool fromBytes(std::string_view bytes);
  std::string toBytes() const;
  void encodeTo(char* dst) const;

  bool operator==(const GrossCounters&) const = default;

 private:
  std::array<GrossOperationCounters, kOperationTypes> blocks_;
};

// Sums of sections 1 … 20 for one operation type (160 bytes).
class SectionCounters {
 public:
  static constexpr size_t kSize = 160;
  static constexpr int kSections = 20;

  // section = 1 … 20; others read 0 and write nothing.
  uint64_t sum(int section) const;
  void setSum(int section, uint64_t v);

  bool fromBytes(std::string_view bytes);
  std::string toBytes() const;

  bool operator==(const SectionCounters&) const = default;

 private:
  std::array<uint64_t, kSections> sums_{};
};

}  // namespace fr
