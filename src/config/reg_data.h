// The registration record of the identity memory: registration and taxpayer
// numbers, three registration texts, the five tax rates, the registration
// time, the archive identifier and a seal. It is held as its 968 bytes; the
// accessors read the fields from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fiscal/tlv.h"
#include "tables/tax_rate.h"

namespace fr {

class RegData {
 public:
  static constexpr size_t kSize = 968;
  static constexpr size_t kRegistrationNumberSize = 16;
  static constexpr size_t kTaxpayerNumberOffset = 16;
  static constexpr size_t kTaxpayerNumberSize = 12;
  static constexpr size_t kTextOffset = 28;
  static constexpr size_t kTextSize = 256;
  static constexpr size_t kTexts = 3;
  static constexpr size_t kTaxRateOffset = 796;
  static constexpr size_t kTimeOffset = 956;
  static constexpr size_t kArchiveIdOffset = 960;
  static constexpr size_t kSealOffset = 964;

  // Element tags of the fields.
  static constexpr uint16_t kRegistrationNumberTag = 11037;
  static constexpr uint16_t kTaxpayerNumberTag = 11018;
  static constexpr uint16_t kTextTags[kTexts] = {11048, 11187, 11009};
  static constexpr uint16_t kTimeTag = 11012;
  static constexpr uint16_t kArchiveIdTag = 11041;

  // All zero except the tax rate slots, which are unset.
  RegData();
  // Exactly kSize bytes; anything else gives nothing.
  static std::optional<RegData> fromBytes(std::string_view bytes);

  const std::string& bytes() const { return bytes_; }

  // Texts of the fields: up to the first zero byte when the field's last
  // byte is zero; otherwise the whole field followed by one zero byte.
  std::string registrationNumberText() const;
  std::string taxpayerNumberText() const;
  // i is 0, 1 or 2; other indexes give an empty text.
  std::string registrationText(size_t i) const;

  uint32_t registrationTime() const;
  uint32_t archiveId() const;
  uint32_t sealValue() const;
  // Slot i (0..4) as stored; other indexes give an unset entry.
  TaxRate taxRate(size_t i) const;

  // Text setters copy into the zero-filled field; bytes beyond it are
  // dropped.
  void setRegistrationNumber(std::string_view text);
  void setTaxpayerNumber(std::string_view text);
  void setRegistrationText(size_t i, std::string_view text);  // i 0..2
  void setRegistrationTime(uint32_t t);
  void setArchiveId(uint32_t id);
  // False for an index of 5 or more.
  bool setTaxRate(size_t i, const TaxRate& entry);

  // Registration number, taxpayer number and the three texts not empty, the
  // seal not 0, and the registration time above 0 as a signed number.
  bool isValid() const;
  // Seals the record with the model's serial text and the device key;
  // whether it is then valid.
  bool seal(std::string_view serial, std::string_view key);
  // A valid record whose stored seal is the one serial and key give.
  bool verify(std::string_view serial, std::string_view key) const;

  // The element of a field by its tag: the texts, the time and archive
  // identifier (32-bit), the tax rate slots 13105..13109; any other tag an
  // empty element.
  TlvTag tlvFor(uint16_t tag) const;

  // Numbers, texts, seal and registration time equal.
  bool operator==(const RegData& other) const;

 private:
  explicit RegData(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string text(size_t offset, size_t size) const;
  uint32_t computeSeal(std::string_view serial, std::string_view key) const;

  std::string bytes_;
};

}  // namespace fr
