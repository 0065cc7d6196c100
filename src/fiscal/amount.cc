#include "fiscal/amount.h"

#include <cmath>
#include <limits>

#include "fiscal/rounding_mode.h"

namespace fr {
namespace {

// Wrapping 64-bit arithmetic without signed overflow.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

uint64_t magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

int64_t withSign(uint64_t m, bool negative) {
  return negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
}

// The operand's raw value at the result divisor; 0 for a divisor of 0.
int64_t alignedRaw(const Amount& a, uint32_t resultDivisor) {
  if (a.divisor() == 0) return 0;
  return wrapMul(a.raw(), static_cast<int64_t>(resultDivisor / a.divisor()));
}

Amount combine(const Amount& a, const Amount& b, bool subtract) {
  if (a.divisor() == b.divisor()) {
    return Amount(a.divisor(), subtract ? wrapSub(a.raw(), b.raw()) : wrapAdd(a.raw(), b.raw()));
  }
  uint32_t d = a.divisor() > b.divisor() ? a.divisor() : b.divisor();
  int64_t x = alignedRaw(a, d);
  int64_t y = alignedRaw(b, d);
  return Amount(d, subtract ? wrapSub(x, y) : wrapAdd(x, y));
}

// Drops digits of a magnitude from divisor s to n (powers of ten, s >= n).
uint64_t dropDigits(uint64_t v, uint32_t s, uint32_t n, uint8_t mode) {
  if (s == n) return v;
  uint64_t k = s / n;
  uint64_t q = v / k;
  uint64_t r = v % k;
  uint64_t e = r / (k / 10);  // the first dropped digit
  bool up = (mode == 1) ? (e > 5 || (e == 5 && (q & 1))) : e >= 5;
  return up ? q + 1 : q;
}

}  // namespace

bool isPowerOfTen(uint32_t n) {
  if (n == 0) return false;
  while (n % 10 == 0) n /= 10;
  return n == 1;
}

int Amount::fractionDigits() const {
  int digits = 0;
  for (uint32_t d = divisor_; d > 1; d /= 10) ++digits;
  return digits;
}

void Amount::setFractionDigits(int d) {
  if (d < 0) return;
  uint32_t divisor = 1;
  for (int i = 0; i < d; ++i) divisor *= 10;
  divisor_ = divisor;
}

double Amount::toDouble() const {
  if (divisor_ == 0) return static_cast<double>(raw_);
  return static_cast<double>(raw_) / static_cast<double>(divisor_);
}

void Amount::setDouble(double x) {
  bool negative = x < 0;
  double y = static_cast<double>(divisor_) * std::fabs(x);
  double n = std::round(10.0 * y);  // std::round: halves away from zero
  double b = std::trunc(n / 10.0);
  double k = std::round(10.0 * (y - b));
  if (k > 5 || (k == 5 && std::fmod(b, 2.0) != 0)) b += 1;
  // Saturate instead of overflowing the conversion for absurd inputs.
  constexpr double kLimit = 9.2e18;
  if (!(b < kLimit)) b = kLimit;
  raw_ = withSign(static_cast<uint64_t>(b), negative);
}

Amount Amount::rescaled(uint32_t n) const {
  if (divisor_ <= n) return rescaled(n, 0);  // nothing is dropped; no mode needed
  return rescaled(n, currentRoundingMode());
}

Amount Amount::rescaled(uint32_t n, uint8_t roundingMode) const {
  if (!isPowerOfTen(divisor_) || !isPowerOfTen(n)) return Amount(n, 0);
  if (divisor_ < n) return Amount(n, wrapMul(raw_, static_cast<int64_t>(n / divisor_)));
  uint64_t m = dropDigits(magnitude(raw_), divisor_, n, roundingMode);
  return Amount(n, withSign(m, raw_ < 0));
}

// An operand of divisor 0 counts as 0 in combine; adding one leaves the sum
// as it is, even when the sum's divisor is 0 too.
Amount& Amount::operator+=(const Amount& b) {
  if (b.divisor_ != 0) *this = combine(*this, b, false);
  return *this;
}

Amount operator+(const Amount& a, const Amount& b) {
  return combine(a, b, false);
}
Amount operator-(const Amount& a, const Amount& b) {
  return combine(a, b, true);
}

bool Amount::operator==(const Amount& b) const {
  if (divisor_ == b.divisor_ && raw_ == b.raw_) return true;
  return std::fabs(toDouble() - b.toDouble()) <= std::numeric_limits<double>::epsilon();
}

std::string Amount::toText() const {
  if (divisor_ <= 1) return std::to_string(raw_);
  uint64_t m = magnitude(raw_);
  std::string fraction = std::to_string(m % divisor_);
  size_t digits = static_cast<size_t>(fractionDigits());
  if (fraction.size() < digits) fraction.insert(0, digits - fraction.size(), '0');
  if (fraction.size() > digits) fraction.resize(digits);
  std::string text = raw_ < 0 ? "-" : "";
  return text + std::to_string(m / divisor_) + "." + fraction;
}

}  // namespace fr
