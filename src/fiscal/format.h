// Small text conversions shared by documents, reports and diagnostics. They
// produce only ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fr {

// t (seconds since 1970-01-01) in the local time zone, formatted with a
// strftime pattern ("%d.%m.%Y %H:%M:%S"). Empty when the text does not fit
// 255 bytes or the time cannot be converted.
std::string formatTime(uint32_t t, const char* pattern);

// Two upper-case hexadecimal digits per byte, no separators.
std::string hexDump(std::string_view bytes);

// Plain decimal digits, "-" in front of a negative value.
std::string decimalText(int32_t v);
std::string decimalText(uint32_t v);
std::string decimalText(int64_t v);

}  // namespace fr
