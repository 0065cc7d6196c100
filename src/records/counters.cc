/*
 * Converts counter records between fields and fixed-size little-endian bytes, and adds records
 * together. Decoding checks the exact size and then walks a FieldReader through the fields, while
 * encoding walks a FieldWriter over memory the caller has sized. Composite records hand sub-ranges
 * of the same buffer to their base class and blocks. The order of the calls is the byte layout, so
 * fromBytes and encodeTo must change together.
 */
#include "records/counters.h"

#include "fiscal/bytes.h"

namespace fr {
namespace {

// Reads consecutive little-endian fields; the caller has checked the size.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

  uint8_t u8() { return byteAt(take(1), 0); }
  uint16_t u16() { return loadU16(take(2), 0); }
  uint32_t u32() { return loadU32(take(4), 0); }
  uint64_t u64() { return loadU64(take(8), 0); }
  // The position moves by n even if fewer bytes were left, and substr throws once the position
  // lies past the end. The size check at the start of each fromBytes keeps reads inside the view.
  std::string_view take(size_t n) {
    std::string_view field = bytes_.substr(pos_, n);
    pos_ += n;
    return field;
  }

 private:
  // Only a view is held, so the bytes must outlive the reader.
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Writes consecutive little-endian fields into a buffer the size of the
// record.
class FieldWriter {
 public:
  explicit FieldWriter(char* dst) : p_(dst) {}

  void u8(uint8_t v) { *skip(1) = static_cast<char>(v); }
  void u16(uint16_t v) { encodeFixed16(skip(2), v); }
  void u32(uint32_t v) { encodeFixed32(skip(4), v); }
  void u64(uint64_t v) { encodeFixed64(skip(8), v); }
  // Hands out the current position without a bounds check; the destination must have room for the
  // whole record.
  char* skip(size_t n) {
    char* field = p_;
    p_ += n;
    return field;
  }

 private:
  char* p_;
};

// The four operation blocks of a record, each given the type byte of its
// index on the way in and on the way out.
template <typename Block>
void setBlockTypes(std::array<Block, kOperationTypes>* blocks) {
  for (int t = 0; t < kOperationTypes; ++t) (*blocks)[t].setType(static_cast<uint8_t>(t));
}

template <typename Block>
void readBlocks(FieldReader* r, std::array<Block, kOperationTypes>* blocks) {
  for (Block& block : *blocks) block.fromBytes(r->take(Block::kSize));
  // Has to follow the reads, since each block's fromBytes stores the type byte it found.
  setBlockTypes(blocks);
}

template <typename Block>
void writeBlocks(const std::array<Block, kOperationTypes>& blocks, FieldWriter* w) {
  for (int t = 0; t < kOperationTypes; ++t) {
    char* block = w->skip(Block::kSize);
    blocks[t].encodeTo(block);
    // Has to follow encodeTo, which writes the block's own type there; a type altered through
    // setType thus never reaches the record.
    block[0] = static_cast<char>(t);  // the type byte is the block's index
  }
}

template <typename Record>
std::string encoded(const Record& record) {
  // Sized in full beforehand, because encodeTo writes through a raw pointer and cannot grow the
  // string.
  std::string out(Record::kSize, '\0');
  record.encodeTo(out.data());
  return out;
}

}  // namespace

uint64_t GrossOperationCounters::reserved(int i) const {
  return i >= 0 && i < kReservedSums ? reserved_[i] : 0;
}

void GrossOperationCounters::setReserved(int i, uint64_t v) {
  if (i >= 0 && i < kReservedSums) reserved_[i] = v;
}

void GrossOperationCounters::addSums(const GrossOperationCounters& other) {
  count_ += other.count_;
  total_ += other.total_;
  cash_ += other.cash_;
  nonCash_ += other.nonCash_;
  for (int i = 0; i < kReservedSums; ++i) reserved_[i] += other.reserved_[i];
}

bool GrossOperationCounters::fromBytes(std::string_view bytes) {
  // Tested before the first assignment, so a wrong size leaves every field as it was.
  if (bytes.size() != kSize) return false;
  FieldReader r(bytes);
  type_ = r.u8();
  count_ = r.u32();
  total_ = r.u64();
  cash_ = r.u64();
  nonCash_ = r.u64();
  // The fields before this take 1 + 4 + 3 × 8 = 29 bytes, and three reserved sums bring the record
  // to 53.
  for (uint64_t& v : reserved_) v = r.u64();
  return true;
}

std::string GrossOperationCounters::toBytes() const {
  return encoded(*this);
}

void GrossOperationCounters::encodeTo(char* dst) const {
  FieldWriter w(dst);
  w.u8(type_);
  w.u32(count_);
  w.u64(total_);
  w.u64(cash_);
  w.u64(nonCash_);
  for (uint64_t v : reserved_) w.u64(v);
}

uint64_t OperationCounters::tax(int code) const {
  // Codes start at 1 and the array at 0: code 5 reads taxes_[4], while codes 0 and 6 give 0.
  return code >= 1 && code <= kTaxCodes ? taxes_[code - 1] : 0;
}

void OperationCounters::setTax(int code, uint64_t v) {
  if (code >= 1 && code <= kTaxCodes) taxes_[code - 1] = v;
}

void OperationCounters::addSumsAndTaxes(const OperationCounters& other) {
  addSums(other);
  for (int i = 0; i < kTaxCodes; ++i) taxes_[i] += other.taxes_[i];
}

bool OperationCounters::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return false;
  FieldReader r(bytes);
  // The base result can be ignored, because take returns exactly the 53 bytes it demands. The five
  // tax sums fill the other 40 of the 93.
  GrossOperationCounters::fromBytes(r.take(GrossOperationCounters::kSize));
  for (uint64_t& v : taxes_) v = r.u64();
  return true;
}

std::string OperationCounters::toBytes() const {
  return encoded(*this);
}

void OperationCounters::encodeTo(char* dst) const {
  FieldWriter w(dst);
  // The qualifier selects the base version; without it this method would call itself.
  GrossOperationCounters::encodeTo(w.skip(GrossOperationCounters::kSize));
  for (uint64_t v : taxes_) w.u64(v);
}

void CounterHeader::addCountsAndSums(const CounterHeader& other) {
  // The two 16-bit counts wrap at 65536, so 65535 plus 2 leaves 1.
  depositsCount_ += other.depositsCount_;
  withdrawalsCount_ += other.withdrawalsCount_;
  depositsSum_ += other.depositsSum_;
  withdrawalsSum_ += other.withdrawalsSum_;
  receiptsCount_ += other.receiptsCount_;
}

bool CounterHeader::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return false;
  FieldReader r(bytes);
  shiftNumber_ = r.u16();
  depositsCount_ = r.u16();
  withdrawalsCount_ = r.u16();
  depositsSum_ = r.u64();
  withdrawalsSum_ = r.u64();
  receiptsCount_ = r.u32();
  return true;
}

std::string CounterHeader::toBytes() const {
  return encoded(*this);
}

void CounterHeader::encodeTo(char* dst) const {
  FieldWriter w(dst);
  w.u16(shiftNumber_);
  w.u16(depositsCount_);
  w.u16(withdrawalsCount_);
  w.u64(depositsSum_);
  w.u64(withdrawalsSum_);
  w.u32(receiptsCount_);
}

Counters::Counters() {
  // Default blocks all have type 0; without this a fresh record would differ from the one decoded
  // from its own bytes.
  setBlockTypes(&blocks_);
}

bool Counters::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return false;
  FieldReader r(bytes);
  CounterHeader::fromBytes(r.take(CounterHeader::kSize));
  cashInDrawer_ = r.u64();
  // The header ends at byte 26 and the drawer cash at 34, and four blocks of 93 bytes bring the
  // record to 406.
  readBlocks(&r, &blocks_);
  return true;
}

std::string Counters::toBytes() const {
  return encoded(*this);
}

void Counters::encodeTo(char* dst) const {
  FieldWriter w(dst);
  CounterHeader::encodeTo(w.skip(CounterHeader::kSize));
  w.u64(cashInDrawer_);
  writeBlocks(blocks_, &w);
}

GrossCounters::GrossCounters() {
  setBlockTypes(&blocks_);
}

bool GrossCounters::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return false;
  FieldReader r(bytes);
  CounterHeader::fromBytes(r.take(CounterHeader::kSize));
  // With no drawer cash the blocks start at byte 26, and 26 + 4 × 53 = 238.
  readBlocks(&r, &blocks_);
  return true;
}

std::string GrossCounters::toBytes() const {
  return encoded(*this);
}

void GrossCounters::encodeTo(char* dst) const {
  FieldWriter w(dst);
  CounterHeader::encodeTo(w.skip(CounterHeader::kSize));
  writeBlocks(blocks_, &w);
}

uint64_t SectionCounters::sum(int section) const {
  return section >= 1 && section <= kSections ? sums_[section - 1] : 0;
}

void SectionCounters::setSum(int section, uint64_t v) {
  if (section >= 1 && section <= kSections) sums_[section - 1] = v;
}

bool SectionCounters::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return false;
  FieldReader r(bytes);
  for (uint64_t& v : sums_) v = r.u64();
  return true;
}

std::string SectionCounters::toBytes() const {
  // Unlike the other records this one starts from an empty string; reserve sets aside capacity but
  // leaves the size at 0.
  std::string out;
  out.reserve(kSize);
  for (uint64_t v : sums_) putFixed64(&out, v);
  return out;
}

}  // namespace fr
