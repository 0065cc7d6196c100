/*
 * Parses what a person types into integers, amounts, bytes and times, and formats such values back
 * into text. The parsers are strict: they consume the whole text or return nullopt, and do not
 * return a partial value. Money and quantities both go through parseScaled, which works on
 * integers throughout, so no rounding occurs. Times go through readTime and depend on the
 * process's local time zone.
 */
#include "tools/host/units.h"

#include <time.h>

#include <cstdio>
#include <limits>

namespace fr::host {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends one decimal digit to *v; false on overflow of int64.
bool pushDigit(int64_t* v, int digit) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Tested before multiplying, because signed overflow is undefined. With *v at 922337203685477580
  // a digit of 7 just fits and 8 is refused.
  if (*v > (kMax - digit) / 10) return false;
  *v = *v * 10 + digit;
  return true;
}

// Reads text with the pattern and makes it a local time; the fields must
// survive mktime unchanged, so that 2026-02-30 is not taken for March 2nd.
std::optional<int64_t> readTime(const std::string& text, const char* pattern) {
  struct tm tm = {};
  const char* end = strptime(text.c_str(), pattern, &tm);
  // strptime stops where the pattern ends, so any text left over has to be refused here.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // mktime normalizes its argument in place; this copy keeps what was typed for the comparison
  // below.
  struct tm given = tm;
  // -1 lets mktime decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  if (tm.tm_year != given.tm_year || tm.tm_mon != given.tm_mon || tm.tm_mday != given.tm_mday ||
      tm.tm_hour != given.tm_hour || tm.tm_min != given.tm_min) {
    return std::nullopt;
  }
  return static_cast<int64_t>(t);
}

}  // namespace

std::optional<int64_t> parseScaled(std::string_view text, int fractionDigits) {
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty()) return std::nullopt;
  // A point must be followed by at least one digit, so "12." is refused.
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  if (static_cast<int>(fraction.size()) > fractionDigits) return std::nullopt;
  int64_t v = 0;
  for (char c : whole) {
    if (!isDigit(c) || !pushDigit(&v, c - '0')) return std::nullopt;
  }
  // Runs for the full scale and pads missing digits with zeros: "12.5" with 2 goes from 12 to 125
  // to 1250.
  for (int i = 0; i < fractionDigits; ++i) {
    int digit = 0;
    if (i < static_cast<int>(fraction.size())) {
      if (!isDigit(fraction[i])) return std::nullopt;
      digit = fraction[i] - '0';
    }
    if (!pushDigit(&v, digit)) return std::nullopt;
  }
  return v;
}

std::optional<int64_t> parseMoney(std::string_view text) {
  return parseScaled(text, 2);
}

std::string moneyText(int64_t kopecks) {
  return Amount::kopecks(kopecks).toText();
}

std::optional<Amount> parseQuantity(std::string_view text) {
  size_t point = text.find('.');
  // Counts the characters after the point as the scale: "0.333" gives 5 - 1 - 1 = 3. They need not
  // be digits yet; parseScaled rejects those that are not, including a second point.
  int digits = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
  if (digits > kMaxQuantityDigits) return std::nullopt;
  std::optional<int64_t> raw = parseScaled(text, digits);
  if (!raw) return std::nullopt;
  Amount q(1, *raw);
  q.setFractionDigits(digits);
  return q;
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max) {
  int base = 10;
  // Needs more than two characters, so a bare "0x" is read as decimal and refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = base == 16 ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

std::optional<std::string> parseHex(std::string_view text) {
  std::string out;
  // The value of a byte's first digit while its second is awaited, or -1 between bytes.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') {
      if (high >= 0) return std::nullopt;  // a separator inside a byte
      continue;
    }
    int d = hexValue(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  // A digit is still waiting for its partner, so the text had an incomplete last byte.
  if (high >= 0) return std::nullopt;
  return out;
}

std::string hexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    // Through unsigned char, as a negative char would give a negative index after the shift.
    auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string hexNumberText(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*x", digits, v);
  return buf;
}

std::optional<int64_t> parseLocalTime(std::string_view text, bool endOfDay) {
  std::string s(text);
  // Forms with a time are tried first. Only then is the text taken as a bare date and given a
  // time, so "2026-12-18" with endOfDay becomes "2026-12-18T23:59:59". Text that already had a bad
  // time fails again there.
  if (std::optional<int64_t> t = readTime(s, "%Y-%m-%dT%H:%M:%S")) return t;
  if (std::optional<int64_t> t = readTime(s, "%Y-%m-%d %H:%M:%S")) return t;
  return readTime(s + (endOfDay ? "T23:59:59" : "T00:00:00"), "%Y-%m-%dT%H:%M:%S");
}

std::string isoTimeText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm = {};
  // A time that cannot be broken down is shown as its plain number of seconds.
  if (localtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
  char buf[40];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  // %z gives +0300; ISO 8601 writes the offset +03:00.
  std::string text = buf;
  return text.substr(0, text.size() - 2) + ":" + text.substr(text.size() - 2);
}

}  // namespace fr::host
