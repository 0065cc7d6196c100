/*
 * Computes both checksums one byte at a time from 256-entry tables built at compile time. The
 * CRC-16 shifts left, so the top byte of its register picks the entry; the reflected CRC-32 shifts
 * right and uses the low byte.
 */
#include "fiscal/crc.h"

#include <array>

namespace fr {
namespace {

// Table-driven, one lookup per byte; built once at compile time.
constexpr std::array<uint16_t, 256> makeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth pushes that
      // bit out and leaves 0x1021.
      c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
    }
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> makeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kCrc16Table = makeCrc16Table();
constexpr auto kCrc32Table = makeCrc32Table();

}  // namespace

// With no final XOR, a result can be passed back as crc to continue over the next piece.
uint16_t crc16Update(uint16_t crc, std::string_view data) {
  for (unsigned char b : data) {
    crc = static_cast<uint16_t>(kCrc16Table[(b ^ (crc >> 8)) & 0xFF] ^ (crc << 8));
  }
  return crc;
}

uint16_t crc16(std::string_view data) {
  return crc16Update(0xFFFF, data);
}

uint32_t crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace fr
