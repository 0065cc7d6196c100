// Decimal fixed-point numbers: money (kopecks, divisor 100), quantities with
// their own fraction digits, percentages and factors.
#pragma once

#include <cstdint>
#include <string>

namespace fr {

class Amount {
 public:
  // 0.00: divisor 100, raw 0.
  Amount() = default;
  explicit Amount(uint32_t divisor) : divisor_(divisor) {}
  Amount(uint32_t divisor, int64_t raw) : divisor_(divisor), raw_(raw) {}

  // Money in kopecks.
  static Amount kopecks(int64_t raw) { return Amount(100, raw); }

  uint32_t divisor() const { return divisor_; }
  int64_t raw() const { return raw_; }
  void setRaw(int64_t raw) { raw_ = raw; }

  // How many times the divisor divides by 10 while above 1 (100 gives 2;
  // 1 and 0 give 0).
  int fractionDigits() const;
  // Divisor := 10^d by repeated 32-bit multiplication; raw unchanged.
  // Negative d changes nothing.
  void setFractionDigits(int d);

  // raw / divisor; raw itself when the divisor is 0.
  double toDouble() const;

  // raw := x × divisor, rounded half to even on the first digit below the
  // unit after rounding to one extra digit (the register's conversion rule,
  // independent of the rounding-mode setting). Negative values are rounded by
  // their magnitude.
  void setDouble(double x);

  // The same value at divisor n, rounding by the device's rounding mode when
  // digits are dropped. A divisor that is 0 or not a power of ten gives 0.
  Amount rescaled(uint32_t n) const;
  Amount rescaled(uint32_t n, uint8_t roundingMode) const;
  // The money as the kopecks the counters and the drawer add up.
  uint64_t toKopecks() const { return static_cast<uint64_t>(rescaled(100).raw()); }

  // Scales are aligned to the larger divisor; arithmetic wraps at 64 bits.
  Amount& operator+=(const Amount& b);
  friend Amount operator+(const Amount& a, const Amount& b);
  friend Amount operator-(const Amount& a, const Amount& b);

  // Equal divisors and raws, or values within the double epsilon (so 1.5 at
  // divisor 10 equals 1.50 at divisor 100).
  bool operator==(const Amount& b) const;

  // "-" when negative, the integer part, "." and exactly fractionDigits()
  // digits; divisors 0 and 1 print the raw value alone.
  std::string toText() const;

 private:
  uint32_t divisor_ = 100;
  int64_t raw_ = 0;
};

// Whether n is 1, 10, 100, ... (within 32 bits).
bool isPowerOfTen(uint32_t n);

}  // namespace fr
