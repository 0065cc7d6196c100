/*
 * Keeps the registration record as one byte image in which each field has a fixed place. The text
 * getters share text(), and validity, sealing, comparison and tlvFor build on them, so a change to
 * how texts end would also change seals and elements. Setters do not renew the seal: seal must
 * follow a change of registration or taxpayer number.
 */
#include "config/reg_data.h"

#include "config/identity_fields.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {
namespace {

size_t textOffset(size_t i) {
  // Text 2 starts at 28 + 2 × 256 = 540 and ends at 796, where the tax rates begin.
  return RegData::kTextOffset + i * RegData::kTextSize;
}

size_t slotOffset(size_t i) {
  // The slots have the 160 bytes from 796 up to the time field at 956, and must not outgrow them.
  return RegData::kTaxRateOffset + i * TaxRate::kSize;
}

}  // namespace

RegData::RegData() : bytes_(kSize, '\0') {
  for (size_t i = 0; i < TaxRate::kSlots; ++i) setTaxRate(i, TaxRate());
}

std::optional<RegData> RegData::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  return RegData(std::string(bytes));
}

std::string RegData::text(size_t offset, size_t size) const {
  std::string_view field = std::string_view(bytes_).substr(offset, size);
  // The last byte decides: a 10-character taxpayer number in its 12-byte field gives 10 bytes,
  // while a 12-character one gives 13, including the added zero. That zero also enters the seal
  // and the elements.
  if (field.back() == '\0') return fieldText(field);
  return std::string(field) + '\0';
}

std::string RegData::registrationNumberText() const {
  return text(0, kRegistrationNumberSize);
}

std::string RegData::taxpayerNumberText() const {
  return text(kTaxpayerNumberOffset, kTaxpayerNumberSize);
}

std::string RegData::registrationText(size_t i) const {
  if (i >= kTexts) return std::string();
  return text(textOffset(i), kTextSize);
}

uint32_t RegData::registrationTime() const {
  return loadU32(bytes_, kTimeOffset);
}

uint32_t RegData::archiveId() const {
  return loadU32(bytes_, kArchiveIdOffset);
}

uint32_t RegData::sealValue() const {
  return loadU32(bytes_, kSealOffset);
}

TaxRate RegData::taxRate(size_t i) const {
  if (i >= TaxRate::kSlots) return TaxRate();
  return TaxRate::fromBytes(std::string_view(bytes_).substr(slotOffset(i), TaxRate::kSize));
}

void RegData::setRegistrationNumber(std::string_view text) {
  putIdentityField(&bytes_, 0, kRegistrationNumberSize, text);
}

void RegData::setTaxpayerNumber(std::string_view text) {
  putIdentityField(&bytes_, kTaxpayerNumberOffset, kTaxpayerNumberSize, text);
}

void RegData::setRegistrationText(size_t i, std::string_view text) {
  if (i < kTexts) putIdentityField(&bytes_, textOffset(i), kTextSize, text);
}

void RegData::setRegistrationTime(uint32_t t) {
  storeU32(&bytes_, kTimeOffset, t);
}

void RegData::setArchiveId(uint32_t id) {
  storeU32(&bytes_, kArchiveIdOffset, id);
}

bool RegData::setTaxRate(size_t i, const TaxRate& entry) {
  if (i >= TaxRate::kSlots) return false;
  // toBytes has to give exactly kSize bytes, since another length would shift the time, archive
  // identifier and seal behind the slots.
  bytes_.replace(slotOffset(i), TaxRate::kSize, entry.toBytes());
  return true;
}

bool RegData::isValid() const {
  if (registrationNumberText().empty() || sealValue() == 0 || taxpayerNumberText().empty()) {
    return false;
  }
  for (size_t i = 0; i < kTexts; ++i) {
    if (registrationText(i).empty()) return false;
  }
  // Values from 0x80000000 up become negative in the cast and are refused, as is 0.
  return static_cast<int32_t>(registrationTime()) > 0;
}

uint32_t RegData::computeSeal(std::string_view serial, std::string_view key) const {
  // The texts, tax rates, time and archive identifier are not inputs, so they can change without a
  // new seal.
  return crc32(registrationNumberText() + taxpayerNumberText() + std::string(serial) +
               std::string(key));
}

bool RegData::seal(std::string_view serial, std::string_view key) {
  // The seal is stored before the check because isValid refuses a record whose seal is 0.
  storeU32(&bytes_, kSealOffset, computeSeal(serial, key));
  return isValid();
}

bool RegData::verify(std::string_view serial, std::string_view key) const {
  return isValid() && sealValue() == computeSeal(serial, key);
}

TlvTag RegData::tlvFor(uint16_t tag) const {
  TlvTag element;
  if (tag == kRegistrationNumberTag) {
    element.setBytes(tag, registrationNumberText());
  } else if (tag == kTaxpayerNumberTag) {
    element.setBytes(tag, taxpayerNumberText());
  } else if (tag == kTimeTag) {
    element.setU32(tag, registrationTime());
  } else if (tag == kArchiveIdTag) {
    element.setU32(tag, archiveId());
  } else if (TaxRate::isSlotTag(tag)) {
    // With slot tags starting at 13105, tag 13107 becomes index 2.
    size_t i = tag - TaxRate::kFirstTag;
    element = taxRate(i).toTlv(i);
  } else {
    for (size_t i = 0; i < kTexts; ++i) {
      // The three tags differ, so at most one matches; with no match the element stays as
      // constructed.
      if (tag == kTextTags[i]) element.setBytes(tag, registrationText(i));
    }
  }
  return element;
}

bool RegData::operator==(const RegData& other) const {
  // Records that differ only in tax rates or archive identifier compare equal.
  for (size_t i = 0; i < kTexts; ++i) {
    if (registrationText(i) != other.registrationText(i)) return false;
  }
  return registrationNumberText() == other.registrationNumberText() &&
         sealValue() == other.sealValue() && taxpayerNumberText() == other.taxpayerNumberText() &&
         registrationTime() == other.registrationTime();
}

}  // namespace fr
