// The model record of the identity memory: model code, factory serial
// number, model name and a seal over them made with the device key. It is
// held as its 48 bytes; the accessors read the fields from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fr {

class ModelData {
 public:
  static constexpr size_t kSize = 48;
  // Model code, serial and name: what host command 49 sends.
  static constexpr size_t kHostSize = 44;
  static constexpr size_t kSerialOffset = 2;
  static constexpr size_t kSerialSize = 10;
  static constexpr size_t kNameOffset = 12;
  static constexpr size_t kNameSize = 32;
  static constexpr size_t kSealOffset = 44;

  static constexpr uint16_t kModelCode = 33299;
  // "ТЕРНА-5-К" in CP866 (iconv -f UTF-8 -t CP866).
  static constexpr std::string_view kDefaultName = "\x92\x85\x90\x8D\x80-5-\x8A";

  // Model code 33299, an all-zero serial, the default name, seal 0.
  ModelData();
  // Exactly kSize bytes; anything else gives nothing.
  static std::optional<ModelData> fromBytes(std::string_view bytes);

  const std::string& bytes() const { return bytes_; }
  std::string hostBytes() const { return bytes_.substr(0, kHostSize); }

  uint16_t modelCode() const;
  // The field up to its first zero byte (all of it when there is none).
  std::string serialText() const;
  std::string nameText() const;
  uint32_t sealValue() const;

  void setModelCode(uint16_t code);
  // Copied into the zero-filled field; bytes beyond the field are dropped.
  void setSerial(std::string_view serial);
  void setName(std::string_view name);

  // Code not 0, name and serial not empty, the serial all ASCII digits, and
  // a seal that is neither 0 nor erased (0xFFFFFFFF).
  bool isValid() const;
  // Seals the record with the device key; whether it is then valid.
  bool seal(std::string_view key);
  // Whether the stored seal is the one the key gives.
  bool verify(std::string_view key) const;

  // Code, serial text, name text and seal equal.
  bool operator==(const ModelData& other) const;

 private:
  explicit ModelData(std::string bytes) : bytes_(std::move(bytes)) {}
  uint32_t computeSeal(std::string_view key) const;

  std::string bytes_;
};

}  // namespace fr
