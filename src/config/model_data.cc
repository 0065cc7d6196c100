/*
 * Keeps the model record as raw bytes that the accessors decode and overwrite in place. The
 * setters leave the stored seal as it is, so seal must be called after the model code or serial
 * changes.
 */
#include "config/model_data.h"

#include "config/identity_fields.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {

ModelData::ModelData() : bytes_(kSize, '\0') {
  setModelCode(kModelCode);
  setName(kDefaultName);
}

std::optional<ModelData> ModelData::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  return ModelData(std::string(bytes));
}

uint16_t ModelData::modelCode() const {
  return loadU16(bytes_, 0);
}

std::string ModelData::serialText() const {
  return fieldText(std::string_view(bytes_).substr(kSerialOffset, kSerialSize));
}

std::string ModelData::nameText() const {
  return fieldText(std::string_view(bytes_).substr(kNameOffset, kNameSize));
}

uint32_t ModelData::sealValue() const {
  return loadU32(bytes_, kSealOffset);
}

void ModelData::setModelCode(uint16_t code) {
  storeU16(&bytes_, 0, code);
}

void ModelData::setSerial(std::string_view serial) {
  putIdentityField(&bytes_, kSerialOffset, kSerialSize, serial);
}

void ModelData::setName(std::string_view name) {
  putIdentityField(&bytes_, kNameOffset, kNameSize, name);
}

bool ModelData::isValid() const {
  std::string serial = serialText();
  if (modelCode() == 0 || serial.empty() || nameText().empty()) return false;
  for (char c : serial) {
    if (c < '0' || c > '9') return false;
  }
  return sealValue() != 0 && sealValue() != 0xFFFFFFFF;
}

uint32_t ModelData::computeSeal(std::string_view key) const {
  // The parts are joined without separators: code 33299 and serial "0012345678" give
  // "332990012345678", followed by the key. The name is not an input, so changing it does not
  // alter the seal.
  return crc32(std::to_string(modelCode()) + serialText() + std::string(key));
}

bool ModelData::seal(std::string_view key) {
  storeU32(&bytes_, kSealOffset, computeSeal(key));
  // The seal is stored even when the result is false, for instance because the serial is empty.
  return isValid();
}

bool ModelData::verify(std::string_view key) const {
  // Only the seal is compared; the field checks of isValid are separate.
  return sealValue() == computeSeal(key);
}

bool ModelData::operator==(const ModelData& other) const {
  // Texts are compared rather than raw bytes, so whatever follows a field's first zero byte does
  // not count.
  return modelCode() == other.modelCode() && serialText() == other.serialText() &&
         nameText() == other.nameText() && sealValue() == other.sealValue();
}

}  // namespace fr
