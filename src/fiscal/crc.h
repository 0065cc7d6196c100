// The two checksums of the register, computed by the register itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace fr {

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection, no
// final XOR (frames, descriptors, the archive identifier).
uint16_t crc16(std::string_view data);

// Continues a CRC-16 over further bytes.
uint16_t crc16Update(uint16_t crc, std::string_view data);

// The common reflected CRC-32 (zlib, Ethernet): transaction ids, identity
// seals and fiscal signs.
uint32_t crc32(std::string_view data);

}  // namespace fr
