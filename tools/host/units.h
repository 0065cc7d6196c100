// Values in the units people use, and their wire forms: money as 12.50
// (kopecks on the wire), quantities as 0.333 (a decimal with its own fraction
// digits), times as ISO dates in local time (seconds since 1970 on the wire),
// byte strings as hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fiscal/amount.h"

namespace fr::host {

// A decimal without sign with at most fractionDigits digits after the point,
// as an integer scaled by 10^fractionDigits ("12.5" with 2 gives 1250).
// Nothing else is accepted: no sign, no exponent, no thousands separator, no
// empty integer part; a value beyond int64 is refused.
std::optional<int64_t> parseScaled(std::string_view text, int fractionDigits);

// Money in kopecks: "12.50", "12.5", "12" (at most two fraction digits).
std::optional<int64_t> parseMoney(std::string_view text);

// "12.50" for 1250 kopecks, "-0.05" for -5.
std::string moneyText(int64_t kopecks);

// The most fraction digits a quantity may carry; the register refuses more.
inline constexpr int kMaxQuantityDigits = 7;

// A quantity with the fraction digits it was written with ("0.333" is raw 333
// at divisor 1000, "2" raw 2 at divisor 1); at most kMaxQuantityDigits.
std::optional<Amount> parseQuantity(std::string_view text);

// An unsigned number in decimal or, with 0x in front, hexadecimal, at most max.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max);

// Hexadecimal bytes; spaces, colons and dashes between bytes are ignored
// ("04 05 00", "040500"). An empty text gives no bytes.
std::optional<std::string> parseHex(std::string_view text);

// Bytes as lower-case hexadecimal pairs separated by spaces ("04 05 00").
std::string hexText(std::string_view bytes);

// A number as 0x and at least digits lower-case hexadecimal digits
// ("0x0013" for 0x13 with 4).
std::string hexNumberText(uint32_t v, int digits);

// A local time "2026-12-18T10:00:00" (also with a space for the T), or a
// date "2026-12-18", which means its first second, or its last second when
// endOfDay is set. Impossible dates (2026-02-30) are refused.
std::optional<int64_t> parseLocalTime(std::string_view text, bool endOfDay = false);

// ISO 8601 in local time with the zone's offset: "2026-12-18T10:00:00+03:00".
std::string isoTimeText(int64_t seconds);

}  // namespace fr::host
