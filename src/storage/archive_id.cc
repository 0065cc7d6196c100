/*
 * Packs a date and a checksum into one 32-bit number and draws the random value that feeds the
 * checksum.
 */
#include "storage/archive_id.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {

uint32_t makeArchiveId(uint32_t t, uint32_t r, std::string_view key) {
  std::string data;
  putFixed32(&data, t);
  putFixed32(&data, r);
  data.append(key);
  std::time_t when = static_cast<std::time_t>(t);
  struct tm local = {};
  localtime_r(&when, &local);
  uint32_t year = static_cast<uint32_t>(local.tm_year + 1900 - 2000);
  uint32_t month = static_cast<uint32_t>(local.tm_mon + 1);
  uint32_t day = static_cast<uint32_t>(local.tm_mday);
  // The day takes 5 bits and the month 4: 15 March 2024 gives 0x306F0000 plus the checksum.
  return (year << 25) | (month << 21) | (day << 16) | crc16(data);
}

uint32_t archiveRandom(uint32_t t) {
  std::srand(t);
  return static_cast<uint32_t>(std::rand());
}

}  // namespace fr
