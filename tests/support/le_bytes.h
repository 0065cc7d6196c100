// Numbers as they go on the wire and into records: little-endian bytes,
// for building payloads and expected answers in tests and fuzz targets.
#pragma once

#include <cstdint>
#include <string>

#include "fiscal/bytes.h"

namespace fr::testing {

inline std::string le16(uint16_t v) {
  std::string s;
  putFixed16(&s, v);
  return s;
}

inline std::string le32(uint32_t v) {
  std::string s;
  putFixed32(&s, v);
  return s;
}

inline std::string le64(uint64_t v) {
  std::string s;
  putFixed64(&s, v);
  return s;
}

}  // namespace fr::testing
