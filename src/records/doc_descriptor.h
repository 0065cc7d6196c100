// The 64-byte descriptor of one stored document: what the archive keeps in
// the document's slot and the counter store at the head of each entry. It is
// held as its bytes, so that a descriptor read from a file is stored again
// unchanged, reserved bytes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fr {

class DocDescriptor {
 public:
  static constexpr size_t kSize = 64;

  // All 64 bytes zero: the empty descriptor.
  DocDescriptor() : bytes_(kSize, '\0') {}

  // Takes exactly kSize bytes; anything else leaves the descriptor unchanged
  // and gives false.
  bool fromBytes(std::string_view bytes);
  const std::string& toBytes() const { return bytes_; }

  uint8_t type() const;  // document type code 1 … 7
  void setType(uint8_t v);
  uint32_t number() const;  // document number
  void setNumber(uint32_t v);
  uint32_t dateTime() const;  // seconds since 1970-01-01
  void setDateTime(uint32_t v);
  uint16_t shiftNumber() const;
  void setShiftNumber(uint16_t v);
  uint32_t fiscalSign() const;
  void setFiscalSign(uint32_t v);
  uint8_t cashier() const;  // cashier number
  void setCashier(uint8_t v);
  uint16_t bodyLength() const;
  void setBodyLength(uint16_t v);
  uint64_t bodyOffset() const;  // absolute offset of the body in the archive
  void setBodyOffset(uint64_t v);
  uint16_t bodyCrc() const;
  void setBodyCrc(uint16_t v);
  // Number of the registration document in force (its own for a registration).
  uint32_t regDocNumber() const;
  void setRegDocNumber(uint32_t v);
  // CRC-16 of bytes 0–37, taken while the registration number is still zero.
  uint16_t descriptorCrc() const;
  void setDescriptorCrc(uint16_t v);

  // The archive's test for "no document yet": number, shift number, body
  // length and body offset all zero.
  bool isEmpty() const;

  bool operator==(const DocDescriptor&) const = default;

 private:
  std::string bytes_;
};

}  // namespace fr
