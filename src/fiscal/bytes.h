// Little-endian fixed-width fields of byte strings.
//
// Every record of the register (frames, files, identity memory, status) is
// read and written byte by byte through these helpers, never by copying a
// struct, so the layouts do not depend on the compiler or the target.
// Byte strings are std::string throughout: wire data, file contents and
// CP866 text are all plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fr {

inline uint8_t byteAt(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

inline void encodeFixed16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

// Written out byte by byte, so that the compiler makes each one a single
// load or store on a little-endian machine.
inline void encodeFixed32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>((v >> 24) & 0xFF);
}

inline void encodeFixed64(char* p, uint64_t v) {
  encodeFixed32(p, static_cast<uint32_t>(v));
  encodeFixed32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t decodeFixed16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

inline uint32_t decodeFixed32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{u[0]} | (uint32_t{u[1]} << 8) | (uint32_t{u[2]} << 16) | (uint32_t{u[3]} << 24);
}

inline uint64_t decodeFixed64(const char* p) {
  return uint64_t{decodeFixed32(p)} | (uint64_t{decodeFixed32(p + 4)} << 32);
}

// Appending forms.
inline void putFixed8(std::string* dst, uint8_t v) {
  dst->push_back(static_cast<char>(v));
}

inline void putFixed16(std::string* dst, uint16_t v) {
  char b[2];
  encodeFixed16(b, v);
  dst->append(b, 2);
}

inline void putFixed32(std::string* dst, uint32_t v) {
  char b[4];
  encodeFixed32(b, v);
  dst->append(b, 4);
}

inline void putFixed64(std::string* dst, uint64_t v) {
  char b[8];
  encodeFixed64(b, v);
  dst->append(b, 8);
}

// Forms at an offset of an existing string; the caller guarantees the size.
inline uint16_t loadU16(std::string_view s, size_t off) {
  return decodeFixed16(s.data() + off);
}
inline uint32_t loadU32(std::string_view s, size_t off) {
  return decodeFixed32(s.data() + off);
}
inline uint64_t loadU64(std::string_view s, size_t off) {
  return decodeFixed64(s.data() + off);
}
inline void storeU8(std::string* s, size_t off, uint8_t v) {
  (*s)[off] = static_cast<char>(v);
}
inline void storeU16(std::string* s, size_t off, uint16_t v) {
  encodeFixed16(s->data() + off, v);
}
inline void storeU32(std::string* s, size_t off, uint32_t v) {
  encodeFixed32(s->data() + off, v);
}
inline void storeU64(std::string* s, size_t off, uint64_t v) {
  encodeFixed64(s->data() + off, v);
}

// Text of a fixed, NUL-padded field: the bytes up to the first NUL.
inline std::string fieldText(std::string_view field) {
  size_t n = field.find('\0');
  return std::string(field.substr(0, n == std::string_view::npos ? field.size() : n));
}

}  // namespace fr
