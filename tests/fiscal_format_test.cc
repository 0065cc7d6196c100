#include "fiscal/format.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace fr {
namespace {

// Runs the test body in the given time zone and restores the previous one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FormatTime, UsesTheLocalTimeZone) {
  {
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(formatTime(0, "%d.%m.%Y %H:%M:%S"), "01.01.1970 00:00:00");
    EXPECT_EQ(formatTime(1667986707, "%d.%m.%Y %H:%M"), "09.11.2022 09:38");
  }
  ScopedTimeZone moscow("MSK-3");
  EXPECT_EQ(formatTime(0, "%d.%m.%Y %H:%M:%S"), "01.01.1970 03:00:00");
}

TEST(HexDump, TwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(hexDump(""), "");
  EXPECT_EQ(hexDump("\x05"), "05");
  EXPECT_EQ(hexDump("\x0A\xFF\x01"), "0AFF01");
  EXPECT_EQ(hexDump(std::string("\x00\xab", 2)), "00AB");
}

TEST(DecimalText, PlainDigitsWithSign) {
  EXPECT_EQ(decimalText(int32_t{0}), "0");
  EXPECT_EQ(decimalText(int32_t{-7}), "-7");
  EXPECT_EQ(decimalText(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(decimalText(std::numeric_limits<uint32_t>::max()), "4294967295");
  EXPECT_EQ(decimalText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(decimalText(int64_t{1000000}), "1000000");
}

}  // namespace
}  // namespace fr
