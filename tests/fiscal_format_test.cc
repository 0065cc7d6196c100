/*
 * Pins the exact text produced for times, raw bytes and integers; each case calls one free
 * function, and the time cases depend on the local time zone that a scoped object sets for its
 * block.
 */
#include "fiscal/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/time_zone.h"

namespace fr {
namespace {

using testing::ScopedTimeZone;

TEST(FormatTime, UsesTheLocalTimeZone) {
  {
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(formatTime(0, "%d.%m.%Y %H:%M:%S"), "01.01.1970 00:00:00");
    EXPECT_EQ(formatTime(1667986707, "%d.%m.%Y %H:%M"), "09.11.2022 09:38");
  }
  // POSIX zone strings count westwards, so MSK-3 is three hours ahead of UTC and second 0 reads
  // 03:00:00.
  ScopedTimeZone moscow("MSK-3");
  EXPECT_EQ(formatTime(0, "%d.%m.%Y %H:%M:%S"), "01.01.1970 03:00:00");
}

// Stored times are unsigned 32-bit seconds; on the 32-bit board they must not
// wrap to 1901 once they pass 2^31 (January 2038).
TEST(FormatTime, WholeUnsigned32BitRange) {
  ScopedTimeZone utc("UTC");
  EXPECT_EQ(formatTime(0x7FFFFFFFu, "%d.%m.%Y %H:%M:%S"), "19.01.2038 03:14:07");
  EXPECT_EQ(formatTime(0x80000000u, "%d.%m.%Y %H:%M:%S"), "19.01.2038 03:14:08");
  EXPECT_EQ(formatTime(0xFFFFFFFFu, "%d.%m.%Y %H:%M:%S"), "07.02.2106 06:28:15");
}

TEST(HexDump, TwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(hexDump(""), "");
  EXPECT_EQ(hexDump("\x05"), "05");
  EXPECT_EQ(hexDump("\x0A\xFF\x01"), "0AFF01");
  // The explicit length keeps the leading zero byte, at which a plain literal would end.
  EXPECT_EQ(hexDump(std::string("\x00\xab", 2)), "00AB");
}

TEST(DecimalText, PlainDigitsWithSign) {
  EXPECT_EQ(decimalText(int32_t{0}), "0");
  EXPECT_EQ(decimalText(int32_t{-7}), "-7");
  // The minimum has no positive counterpart in its type, so negating it first would overflow.
  EXPECT_EQ(decimalText(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(decimalText(std::numeric_limits<uint32_t>::max()), "4294967295");
  EXPECT_EQ(decimalText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(decimalText(int64_t{1000000}), "1000000");
}

}  // namespace
}  // namespace fr
