/*
 * Checks how a style packs its settings into one 32-bit word and what is derived from them. Width
 * lies at the bottom, font from bit 13, line spacing from bit 15 and flags in the top byte. Width
 * is never passed in: a style copies the process-wide default when it is made, so each test starts
 * and ends by resetting that default.
 */
#include "printing/text_style.h"

#include <gtest/gtest.h>

namespace fr {
namespace {

class TextStyleTest : public testing::Test {
 protected:
  void SetUp() override { resetDefaultPaperWidth(); }
  void TearDown() override { resetDefaultPaperWidth(); }
};

TEST_F(TextStyleTest, WordLayout) {
  EXPECT_EQ(defaultPaperWidth(), 60);
  EXPECT_EQ(TextStyle().word(), 0x3Cu);
  EXPECT_EQ(TextStyle::of(1, 0x01).word(), 0x0100203Cu);
  EXPECT_EQ(TextStyle::of(3, 0x0C).word(), 0x0C00603Cu);

  TextStyle s;
  s.setLineSpacing(2);
  // Spacing 2 shifted left by 15 is 0x10000, above the width 0x3C.
  EXPECT_EQ(s.word(), 0x1003Cu);
  s.setLineSpacing(0xFF);  // kept AND 31
  EXPECT_EQ(s.lineSpacing(), 31);
  EXPECT_EQ(s.word(), 0xF803Cu);
  s.setFont(7);  // kept AND 3
  EXPECT_EQ(s.font(), 3);
  s.setFont(0);
  s.setLineSpacing(0);
  // Back to the plain word, so a setter clears its old bits before writing new ones.
  EXPECT_EQ(s.word(), 0x3Cu);
  s.setFlags(0xFF);
  s.setFlags(0x40);  // replaces the whole byte
  EXPECT_EQ(s.word(), 0x4000003Cu);
}

TEST_F(TextStyleTest, WidthComesFromTheDefaultPaperWidth) {
  setDefaultPaperWidth(80);
  EXPECT_EQ(TextStyle().width(), 80);
  // A raw word keeps every field but the width.
  const TextStyle raw(0xFFFFFFFFu);
  // The low 13 bits are replaced by the width 80 (0x50); all the bits above them stay set.
  EXPECT_EQ(raw.word(), 0xFFFFE050u);
  EXPECT_EQ(raw.font(), 3);
  EXPECT_EQ(raw.lineSpacing(), 31);
  EXPECT_EQ(raw.flags(), 0xFF);
  EXPECT_EQ(TextStyle(0x0100203Cu).word(), 0x01002050u);

  resetDefaultPaperWidth();
  EXPECT_EQ(TextStyle().width(), 60);
}

TEST_F(TextStyleTest, EachFlagHasItsGetter) {
  struct Case {
    uint8_t flags;
    bool right, centre, bold, reverse, doubleSize;
  };
  // The last row sets 0x01, 0x10 and 0x80 together, which none of these getters reports.
  const Case cases[] = {
      {0x02, true, false, false, false, false}, {0x04, false, true, false, false, false},
      {0x08, false, false, true, false, false}, {0x20, false, false, false, true, false},
      {0x40, false, false, false, false, true}, {0x91, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const TextStyle s = TextStyle::of(0, c.flags);
    EXPECT_EQ(s.flags(), c.flags);
    EXPECT_EQ(s.right(), c.right) << int{c.flags};
    EXPECT_EQ(s.centre(), c.centre) << int{c.flags};
    EXPECT_EQ(s.bold(), c.bold) << int{c.flags};
    EXPECT_EQ(s.reverse(), c.reverse) << int{c.flags};
    EXPECT_EQ(s.doubleSize(), c.doubleSize) << int{c.flags};
  }
}

// Font 0 counts like font 1, and double size halves the result, so 34 becomes 17. Widths other
// than 60 and 80 still give a line length: 0 is treated as narrow, 61 and 255 as wide.
TEST_F(TextStyleTest, CharsPerLine) {
  struct Case {
    uint8_t width, font, flags;
    int chars;
  };
  const Case cases[] = {
      {60, 1, 0x01, 44}, {80, 1, 0x01, 64}, {60, 1, 0x41, 22}, {80, 3, 0x00, 48},
      {60, 0, 0x00, 44}, {60, 2, 0x00, 34}, {60, 3, 0x4C, 17}, {80, 2, 0x40, 24},
      {80, 0, 0x40, 32}, {61, 1, 0x00, 64}, {0, 1, 0x00, 44},  {255, 2, 0x00, 48},
  };
  for (const Case& c : cases) {
    setDefaultPaperWidth(c.width);
    EXPECT_EQ(TextStyle::of(c.font, c.flags).charsPerLine(), c.chars)
        << int{c.width} << " " << int{c.font} << " " << int{c.flags};
  }
}

TEST_F(TextStyleTest, EqualityComparesTheWholeWord) {
  EXPECT_EQ(TextStyle::of(1, 0x01), TextStyle::of(1, 0x01));
  // Bits with no effect on paper still make styles differ.
  EXPECT_NE(TextStyle::of(1, 0x01), TextStyle::of(1, 0x00));
  EXPECT_NE(TextStyle::of(1, 0x01), TextStyle::of(1, 0x81));
  EXPECT_NE(TextStyle::of(1, 0x01), TextStyle::of(0, 0x01));
  TextStyle spaced = TextStyle::of(1, 0x01);
  spaced.setLineSpacing(1);
  EXPECT_NE(spaced, TextStyle::of(1, 0x01));
  const TextStyle narrow = TextStyle::of(1, 0x01);
  setDefaultPaperWidth(80);
  // The older style keeps width 60 in its word while the new one holds 80, so equal settings made
  // under different defaults differ.
  EXPECT_NE(narrow, TextStyle::of(1, 0x01));
}

}  // namespace
}  // namespace fr
