#include "printing/cp866.h"

#include <gtest/gtest.h>

#include <string>

namespace fr {
namespace {

// Expected bytes produced once by iconv, not by the code under test:
//   printf '%s' "$text" | iconv -f UTF-8 -t CP866 | od -An -tx1
struct Sample {
  const char* utf8;
  const char* cp866;
};

constexpr Sample kSamples[] = {
    {"ТЕРНА-5-К", "\x92\x85\x90\x8D\x80\x2D\x35\x2D\x8A"},
    {"НЕ УСТАНОВЛЕН ЗАВОДСКОЙ НОМЕР",
     "\x8D\x85\x20\x93\x91\x92\x80\x8D\x8E\x82\x8B\x85\x8D\x20\x87\x80\x82\x8E\x84\x91\x8A\x8E\x89"
     "\x20\x8D\x8E\x8C\x85\x90"},
    {"ИТОГО", "\x88\x92\x8E\x83\x8E"},
    {"СДАЧА", "\x91\x84\x80\x97\x80"},
    {"ФП ", "\x94\x8F\x20"},
    {"ЦТО", "\x96\x92\x8E"},
    {"ЁЖ ёж", "\xF0\x86\x20\xF1\xA6"},
    {"№", "\xFC"},
    {"абвгдежзийклмноп", "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"},
    {"рстуфхцчшщъыьэюя", "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"},
    {"Смена 5\tИТОГО\n", "\x91\xAC\xA5\xAD\xA0\x20\x35\x09\x88\x92\x8E\x83\x8E\x0A"},
};

TEST(Cp866, RegisterTextsMatchIconv) {
  for (const Sample& s : kSamples) {
    std::string out;
    ASSERT_TRUE(toCp866(s.utf8, &out)) << s.utf8;
    EXPECT_EQ(out, s.cp866) << s.utf8;
    EXPECT_EQ(cp866(s.utf8), s.cp866) << s.utf8;
    EXPECT_EQ(cp866ToUtf8(s.cp866), s.utf8) << s.utf8;
  }
}

// The bytes 0x80..0xFF decoded by `iconv -f CP866 -t UTF-8`, sixteen to a
// row; the invisible no-break space of 0xFF is written as an escape.
constexpr const char* kUpperHalfUtf8 =
    "АБВГДЕЖЗИЙКЛМНОП"        // 80
    "РСТУФХЦЧШЩЪЫЬЭЮЯ"        // 90
    "абвгдежзийклмноп"        // A0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // B0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"        // C0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // D0
    "рстуфхцчшщъыьэюя"        // E0
    "ЁёЄєЇїЎў°∙·√№¤■\u00A0";  // F0

TEST(Cp866, WholeTableRoundTrips) {
  std::string upper;
  for (int b = 0x80; b <= 0xFF; ++b) upper.push_back(static_cast<char>(b));
  EXPECT_EQ(cp866ToUtf8(upper), kUpperHalfUtf8);
  std::string back;
  ASSERT_TRUE(toCp866(kUpperHalfUtf8, &back));
  EXPECT_EQ(back, upper);

  // The lower half, control bytes and NUL included, is the same in both.
  std::string lower;
  for (int b = 0x00; b < 0x80; ++b) lower.push_back(static_cast<char>(b));
  EXPECT_EQ(cp866ToUtf8(lower), lower);
  ASSERT_TRUE(toCp866(lower, &back));
  EXPECT_EQ(back, lower);
}

TEST(Cp866, RefusesWhatCannotBeWritten) {
  const std::string refused[] = {
      "Цена 5€",                                       // euro sign
      "中",                                            // CJK
      "\xF0\x9F\x98\x80",                              // four-byte character
      "\xD0",                                          // cut off
      "\xE2\x82",                                      // cut off
      "\x80",                                          // stray continuation byte
      "\xD0\x41",                                      // lead byte without continuation
      "\xC0\x80",                                      // overlong NUL
      "\xE0\x80\xAF",                                  // overlong '/'
      "\xED\xA0\x80",                                  // surrogate
      "\xF4\x90\x80\x80",                              // above U+10FFFF
      "\xFF",                                          // never in UTF-8
      std::string("\xD0\x90\xF8\x88\x80\x80\x80", 7),  // five-byte form after А
  };
  for (const std::string& text : refused) {
    std::string out = "kept";
    EXPECT_FALSE(toCp866(text, &out)) << text;
    EXPECT_EQ(out, "kept") << text;
  }
}

TEST(Cp866, LiteralTextMarksWhatCannotBeWritten) {
  EXPECT_EQ(cp866("Цена 5€"), "\x96\xA5\xAD\xA0\x20\x35?");
  EXPECT_EQ(cp866("\xD0\x41"), "?A");
  EXPECT_EQ(cp866(""), "");
}

}  // namespace
}  // namespace fr
