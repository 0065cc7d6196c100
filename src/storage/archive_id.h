// The identifier of an archive, made once when the archive file is created
// and kept at offset 4: the creation date in local time in the high bits
// ((year − 2000) << 25, month << 21, day << 16) and, in the low 16 bits, a
// CRC-16 over the creation time, a random value and the device key, so that
// two archives of one register made on the same day still differ.
#pragma once

#include <cstdint>
#include <string_view>

namespace fr {

// The identifier for creation time t (whole seconds), random value r and
// the device key.
uint32_t makeArchiveId(uint32_t t, uint32_t r, std::string_view key);

// Seeds the process's random generator with t and draws one value: the
// random part of an archive made at t.
uint32_t archiveRandom(uint32_t t);

}  // namespace fr
