/*
 * Gives typed access to the fields of a 64-byte record that stays in its stored form. Each getter
 * loads from the offset its setter stores to, so the byte string is the only state and no encoding
 * step comes before the record is written out. Setters are independent of one another, and
 * checksums are stored as given, not computed here.
 */
#include "records/doc_descriptor.h"

#include "fiscal/bytes.h"

namespace fr {
namespace {

// Field offsets; bytes 32–37 and 40–63 are reserved.
constexpr size_t kType = 0;
constexpr size_t kNumber = 1;
// Fields are packed without padding: the four-byte number at 1 ends where this one starts, so they
// are unaligned and go through the byte helpers.
constexpr size_t kDateTime = 5;
constexpr size_t kShiftNumber = 9;
constexpr size_t kFiscalSign = 11;
constexpr size_t kCashier = 15;
constexpr size_t kBodyLength = 16;
constexpr size_t kBodyOffset = 18;
constexpr size_t kBodyCrc = 26;
constexpr size_t kRegDocNumber = 28;
constexpr size_t kDescriptorCrc = 38;

}  // namespace

bool DocDescriptor::fromBytes(std::string_view bytes) {
  // This check keeps bytes_ at 64 bytes, which the accessors rely on when they use fixed offsets.
  if (bytes.size() != kSize) return false;
  bytes_.assign(bytes);
  return true;
}

uint8_t DocDescriptor::type() const {
  return byteAt(bytes_, kType);
}
void DocDescriptor::setType(uint8_t v) {
  storeU8(&bytes_, kType, v);
}
uint32_t DocDescriptor::number() const {
  return loadU32(bytes_, kNumber);
}
void DocDescriptor::setNumber(uint32_t v) {
  storeU32(&bytes_, kNumber, v);
}
uint32_t DocDescriptor::dateTime() const {
  return loadU32(bytes_, kDateTime);
}
void DocDescriptor::setDateTime(uint32_t v) {
  storeU32(&bytes_, kDateTime, v);
}
uint16_t DocDescriptor::shiftNumber() const {
  return loadU16(bytes_, kShiftNumber);
}
void DocDescriptor::setShiftNumber(uint16_t v) {
  storeU16(&bytes_, kShiftNumber, v);
}
uint32_t DocDescriptor::fiscalSign() const {
  return loadU32(bytes_, kFiscalSign);
}
void DocDescriptor::setFiscalSign(uint32_t v) {
  storeU32(&bytes_, kFiscalSign, v);
}
uint8_t DocDescriptor::cashier() const {
  return byteAt(bytes_, kCashier);
}
void DocDescriptor::setCashier(uint8_t v) {
  storeU8(&bytes_, kCashier, v);
}
uint16_t DocDescriptor::bodyLength() const {
  return loadU16(bytes_, kBodyLength);
}
void DocDescriptor::setBodyLength(uint16_t v) {
  storeU16(&bytes_, kBodyLength, v);
}
uint64_t DocDescriptor::bodyOffset() const {
  return loadU64(bytes_, kBodyOffset);
}
void DocDescriptor::setBodyOffset(uint64_t v) {
  storeU64(&bytes_, kBodyOffset, v);
}
uint16_t DocDescriptor::bodyCrc() const {
  return loadU16(bytes_, kBodyCrc);
}
void DocDescriptor::setBodyCrc(uint16_t v) {
  storeU16(&bytes_, kBodyCrc, v);
}
uint32_t DocDescriptor::regDocNumber() const {
  return loadU32(bytes_, kRegDocNumber);
}
void DocDescriptor::setRegDocNumber(uint32_t v) {
  storeU32(&bytes_, kRegDocNumber, v);
}
uint16_t DocDescriptor::descriptorCrc() const {
  return loadU16(bytes_, kDescriptorCrc);
}
// Stores the value only. A later change to the bytes it covers does not refresh it.
void DocDescriptor::setDescriptorCrc(uint16_t v) {
  storeU16(&bytes_, kDescriptorCrc, v);
}

// Type, date and cashier are not looked at, so a descriptor with only those set still counts as
// empty.
bool DocDescriptor::isEmpty() const {
  return number() == 0 && shiftNumber() == 0 && bodyLength() == 0 && bodyOffset() == 0;
}

}  // namespace fr
