/*
 * Turns times, bytes and integers into text; the three decimalText overloads share one template
 * over std::to_chars, which ignores the locale.
 */
#include "fiscal/format.h"

#include <charconv>
#include <ctime>

namespace fr {
namespace {

template <class Int>
std::string decimalOf(Int v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 24 bytes hold any 64-bit value
  return std::string(buf, end);
}

}  // namespace

std::string formatTime(uint32_t t, const char* pattern) {
  time_t when = static_cast<time_t>(t);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return std::string();
  char buf[256];
  // strftime returns 0 when the text does not fit; taking n bytes then gives an empty string
  // instead of the buffer's undefined contents.
  size_t n = std::strftime(buf, sizeof buf, pattern, &local);
  return std::string(buf, n);
}

std::string hexDump(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Unsigned first: where char is signed, shifting 0xF0 would give a negative index.
    auto b = static_cast<uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string decimalText(int32_t v) {
  return decimalOf(v);
}
std::string decimalText(uint32_t v) {
  return decimalOf(v);
}
std::string decimalText(int64_t v) {
  return decimalOf(v);
}

}  // namespace fr
