/*
 * Checks the host tools' text conversions for money, quantities, numbers, hex and local times by
 * comparing literal inputs with exact results; text that does not fit gives a false result, not a
 * nearby value.
 */
#include "tools/host/units.h"

#include <gtest/gtest.h>

#include "tests/support/time_zone.h"

namespace fr::host {
namespace {

TEST(ToolsUnits, MoneyInKopecks) {
  EXPECT_EQ(parseMoney("12.50"), 1250);
  EXPECT_EQ(parseMoney("12.5"), 1250);
  EXPECT_EQ(parseMoney("12"), 1200);
  EXPECT_EQ(parseMoney("0.05"), 5);
  // At most two fraction digits, digits on both sides of the point, no sign or exponent. The last
  // amount is 9223372036854775808 kopecks, one more than int64_t can hold.
  for (const char* bad :
       {"", "12,50", "12.505", "-1.00", "+1", ".5", "5.", "1e3", "1 000", "92233720368547758.08"}) {
    EXPECT_FALSE(parseMoney(bad)) << bad;
  }
  EXPECT_EQ(moneyText(1250), "12.50");
  EXPECT_EQ(moneyText(-5), "-0.05");
}

TEST(ToolsUnits, QuantitiesKeepTheirFractionDigits) {
  // The divisor is ten to the number of fraction digits typed, so 0.333 becomes 333 over 1000; up
  // to seven digits are taken.
  Amount q = parseQuantity("0.333").value();
  EXPECT_EQ(q.divisor(), 1000u);
  EXPECT_EQ(q.raw(), 333);
  q = parseQuantity("2").value();
  EXPECT_EQ(q.divisor(), 1u);
  EXPECT_EQ(q.raw(), 2);
  EXPECT_EQ(parseQuantity("1.2345678").value().divisor(), 10000000u);
  EXPECT_FALSE(parseQuantity("1.23456789"));  // eight fraction digits
  EXPECT_FALSE(parseQuantity("abc"));
}

TEST(ToolsUnits, NumbersAndHex) {
  EXPECT_EQ(parseUnsigned("300", 0xFFFF), 300u);
  EXPECT_EQ(parseUnsigned("0x03ff", 0xFFFF), 0x3FFu);
  EXPECT_FALSE(parseUnsigned("65536", 0xFFFF));
  EXPECT_FALSE(parseUnsigned("-1", 0xFFFF));
  EXPECT_FALSE(parseUnsigned("0x", 0xFFFF));
  EXPECT_EQ(parseHex("04 05:0a-FF"), std::string("\x04\x05\x0a\xff"));
  EXPECT_EQ(parseHex(""), std::string());
  EXPECT_FALSE(parseHex("4"));
  EXPECT_FALSE(parseHex("0 4"));
  EXPECT_FALSE(parseHex("zz"));
  EXPECT_EQ(hexText(std::string("\x00\xab", 2)), "00 ab");
}

TEST(ToolsUnits, LocalTimesRoundTrip) {
  // ISO 8601 with the zone's offset, so the text names one instant.
  fr::testing::ScopedTimeZone zone("MSK-3");
  // In POSIX notation MSK-3 lies east of Greenwich, so 10:00 local is 07:00 UTC.
  int64_t t = parseLocalTime("2026-12-18T10:00:00").value();
  EXPECT_EQ(t, 1797577200);
  EXPECT_EQ(isoTimeText(t), "2026-12-18T10:00:00+03:00");
  EXPECT_EQ(parseLocalTime("2026-12-18 10:00:00"), t);
  EXPECT_EQ(parseLocalTime("2026-12-18"), t - 10 * 3600);
  // The true argument makes a bare date mean its last second, not midnight.
  EXPECT_EQ(isoTimeText(parseLocalTime("2026-12-18", true).value()), "2026-12-18T23:59:59+03:00");
  EXPECT_FALSE(parseLocalTime("2026-02-30"));
  EXPECT_FALSE(parseLocalTime("2026-12-18T10:00"));
  EXPECT_FALSE(parseLocalTime("18.12.2026"));
}

}  // namespace
}  // namespace fr::host
