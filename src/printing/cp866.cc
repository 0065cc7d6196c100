#include "printing/cp866.h"

#include <cstddef>
#include <cstdint>

namespace fr {

namespace {

// Unicode code points of the bytes 0x80..0xFF: the Cyrillic capitals, the
// small letters а..п, box drawing, the small letters р..я, then Ё ё, the
// Ukrainian and Belarusian letters and a few signs.
constexpr char32_t kUpperHalf[128] = {
    // 0x80
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    // 0x90
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    // 0xA0
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    // 0xF0
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  //
};

// The CP866 byte of a code point, or -1 when it has none. The texts printed
// are short, so a scan of the table is enough.
int byteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Decodes one UTF-8 character at s[*pos] and advances *pos past it. Overlong
// forms (which could smuggle in ASCII), stray continuation bytes and cut-off
// sequences are refused; then *pos moves past the first byte only.
// Surrogates and values above U+10FFFF decode here but have no CP866 byte,
// so they are refused with every other character outside the table.
bool decodeUtf8(std::string_view s, size_t* pos, char32_t* cp) {
  const auto lead = static_cast<uint8_t>(s[*pos]);
  size_t extra;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *cp = lead;
    ++*pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++*pos;
    return false;
  }
  if (s.size() - *pos <= extra) {
    ++*pos;
    return false;
  }
  for (size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<uint8_t>(s[*pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return false;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum) {
    ++*pos;
    return false;
  }
  *pos += extra + 1;
  *cp = value;
  return true;
}

// Converts the text; each character that cannot be written becomes
// `substitute`, or the conversion fails when `substitute` is 0.
bool convert(std::string_view utf8, char substitute, std::string* out) {
  std::string result;
  result.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    const int byte = decodeUtf8(utf8, &pos, &cp) ? byteOf(cp) : -1;
    if (byte >= 0) {
      result.push_back(static_cast<char>(byte));
    } else if (substitute != 0) {
      result.push_back(substitute);
    } else {
      return false;
    }
  }
  *out = std::move(result);
  return true;
}

void appendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Every character of the table lies below U+10000.
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool toCp866(std::string_view utf8, std::string* out) {
  return convert(utf8, 0, out);
}

std::string cp866(std::string_view utf8) {
  std::string out;
  convert(utf8, '?', &out);
  return out;
}

std::string cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    const auto b = static_cast<uint8_t>(c);
    appendUtf8(b < 0x80 ? char32_t{b} : kUpperHalf[b - 0x80], &out);
  }
  return out;
}

}  // namespace fr
