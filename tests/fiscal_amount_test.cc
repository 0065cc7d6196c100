/*
 * Checks a decimal amount held as a raw integer and a divisor, where 150 over 100 means 1.50. The
 * tests cover conversion from floating point, rescaling under two rounding modes, arithmetic and
 * comparison across different divisors, and text output. Divisors that are zero or not a power of
 * ten get results of their own. The rounding mode comes from an argument or from the shared
 * settings store.
 */
#include "fiscal/amount.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/settings.h"
#include "sim/sim_board.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

struct DoubleCase {
  uint32_t divisor;
  double x;
  int64_t raw;
};

// Rounding happens twice. 0.0451 first becomes 45 thousandths, then the tie goes to the even 4,
// though rounding 4.51 directly would give 5. 3.45 at divisor 1 becomes 35 tenths, and the tie
// moves from the odd 3 to 4.
TEST(Amount, SetDoubleRoundsToOneExtraDigitThenHalfEven) {
  const DoubleCase cases[] = {
      {100, 1.234, 123},
      {100, 1.235, 124},
      {100, 1.245, 124},
      {100, 2.675, 268},
      {100, 0.0451, 4},
      {1, 3.45, 4},
      {1, 2.45, 2},
      {100, 0.125, 12},
      {100, 0.135, 14},
      {100, 0.0, 0},
      {10000, 0.1667, 1667},
      // Negative values: the rule on the magnitude, sign restored.
      {100, -1.235, -124},
      {100, -0.125, -12},
  };
  for (const auto& c : cases) {
    Amount a(c.divisor);
    a.setDouble(c.x);
    EXPECT_EQ(a.raw(), c.raw) << c.x << " at divisor " << c.divisor;
    EXPECT_EQ(a.divisor(), c.divisor);
  }
}

// Mode 0 rounds a first dropped digit of 5 away from zero; mode 1 rounds it to the even neighbour.
// Later digits are ignored: 1251 from 10000 to 100 keeps 12 and drops 5, giving 13 or 12.
struct RescaleCase {
  uint32_t from;
  int64_t raw;
  uint32_t to;
  int64_t mode0;
  int64_t mode1;
};

TEST(Amount, RescaledByRoundingMode) {
  const RescaleCase cases[] = {
      {1000, 1250, 100, 125, 125},      // 1.25: nothing to round
      {1000, 125, 100, 13, 12},         // 0.125: the tie
      {1000, 135, 100, 14, 14},         // 0.135: odd neighbour rounds up in both
      {1000, 1251, 100, 125, 125},      // only the first dropped digit counts
      {10000, 1251, 100, 13, 12},       // 0.1251: tie broken by nothing in mode 1
      {100000, 416250, 100, 416, 416},  // 12.50 x 0.333
      {10, 15, 1000, 1500, 1500},       // to a larger divisor: exact
      {100, 77, 100, 77, 77},          {1000, -125, 100, -13, -12},  // negative: by magnitude
  };
  for (const auto& c : cases) {
    Amount a(c.from, c.raw);
    EXPECT_EQ(a.rescaled(c.to, 0).raw(), c.mode0) << c.raw << "/" << c.from;
    EXPECT_EQ(a.rescaled(c.to, 1).raw(), c.mode1) << c.raw << "/" << c.from;
    EXPECT_EQ(a.rescaled(c.to, 1).divisor(), c.to);
  }
}

TEST(Amount, RescaledNeverDividesByZero) {
  EXPECT_EQ(Amount(0, 5).rescaled(100, 0).raw(), 0);
  EXPECT_EQ(Amount(100, 5).rescaled(0, 0).raw(), 0);
  // 10^10 wraps to a divisor that is not a power of ten.
  Amount wrapped(1, 7);
  // In 32 bits 10000000000 leaves 1410065408, and a rescale from such a divisor gives 0, as it
  // does from 5 below.
  wrapped.setFractionDigits(10);
  EXPECT_FALSE(isPowerOfTen(wrapped.divisor()));
  EXPECT_EQ(wrapped.rescaled(100, 0).raw(), 0);
  EXPECT_EQ(Amount(5, 7).rescaled(1, 0).raw(), 0);
}

TEST(Amount, RescaledReadsTheDeviceRoundingMode) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() + "nv");
  SimBoard board(dir.path());
  settingsStore().bind(&board);
  EXPECT_EQ(Amount(1000, 125).rescaled(100).raw(), 13);  // no settings file: mode 0
  testing::writeFile(board.nvPath("FR_SETTINGS"), "\x01");
  // Binding the same board again is needed after the file is written; otherwise the mode read
  // earlier would still apply.
  settingsStore().bind(&board);  // drops the cached mode
  EXPECT_EQ(Amount(1000, 125).rescaled(100).raw(), 12);
  // The store is shared and was given a pointer to the local board, so it is reset before the
  // board goes out of scope.
  settingsStore().reset();
}

// The result takes the larger divisor: 150 over 100 becomes 1500 over 1000, and adding 2125 gives
// 3625.
TEST(Amount, AdditionAlignsScales) {
  Amount sum = Amount(100, 150) + Amount(1000, 2125);
  EXPECT_EQ(sum.divisor(), 1000u);
  EXPECT_EQ(sum.raw(), 3625);
  Amount diff = Amount(10, 15) - Amount(100, 5);
  EXPECT_EQ(diff.divisor(), 100u);
  EXPECT_EQ(diff.raw(), 145);
  // A divisor of 0 contributes nothing.
  EXPECT_EQ((Amount(100, 5) + Amount(0, 9)).raw(), 5);
}

TEST(Amount, PlusEqualsWithZeroDivisors) {
  Amount a(100, 5);
  a += Amount(0, 99);
  EXPECT_EQ(a.raw(), 5);
  Amount z(0, 1);
  // A zero divisor on the left takes over the other amount whole; its own raw 1 is dropped, so the
  // sum is 7 and not 8.
  z += Amount(1000, 7);
  EXPECT_EQ(z.divisor(), 1000u);
  EXPECT_EQ(z.raw(), 7);
  Amount m(100, 150);
  m += Amount(1000, 2125);
  EXPECT_EQ(m.divisor(), 1000u);
  EXPECT_EQ(m.raw(), 3625);
}

TEST(Amount, EqualityByValue) {
  EXPECT_TRUE(Amount(10, 15) == Amount(100, 150));
  EXPECT_FALSE(Amount(100, 150) == Amount(100, 151));
  EXPECT_TRUE(Amount(100, 150) != Amount(100, 151));
}

// The sign cannot come from the whole part, which is zero for -0.05. INT64_MIN is included because
// its magnitude does not fit in int64_t, so plain negation would overflow.
TEST(Amount, Text) {
  const std::pair<Amount, const char*> cases[] = {
      {Amount(100, 123456), "1234.56"},
      {Amount(100, 5), "0.05"},
      {Amount(100, -5), "-0.05"},
      {Amount(1000, 2500), "2.500"},
      {Amount(1, 7), "7"},
      {Amount(0, -7), "-7"},
      {Amount(100, 0), "0.00"},
      {Amount(100, -50), "-0.50"},
      {Amount(10, 15), "1.5"},
      {Amount(100, INT64_MIN), "-92233720368547758.08"},
  };
  for (const auto& [a, text] : cases) EXPECT_EQ(a.toText(), text);
}

TEST(Amount, FractionDigits) {
  EXPECT_EQ(Amount(100).fractionDigits(), 2);
  EXPECT_EQ(Amount(1000).fractionDigits(), 3);
  EXPECT_EQ(Amount(1).fractionDigits(), 0);
  EXPECT_EQ(Amount(0).fractionDigits(), 0);
  Amount a(100, 42);
  // Only the divisor changes, so the value moves from 0.42 to 0.042. A negative digit count is
  // ignored.
  a.setFractionDigits(3);
  EXPECT_EQ(a.divisor(), 1000u);
  EXPECT_EQ(a.raw(), 42);
  a.setFractionDigits(-1);
  EXPECT_EQ(a.divisor(), 1000u);
  EXPECT_DOUBLE_EQ(Amount(0, 3).toDouble(), 3.0);
}

}  // namespace
}  // namespace fr
