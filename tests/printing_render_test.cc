/*
 * Checks the exact bytes a form renders to: a 12-byte preamble built from the style, the laid-out
 * lines with a line feed after each, and optionally the cut sequence. The default paper width
 * chooses between two layouts. At 60 the renderer itself wraps lines and pads them with spaces to
 * centre or right-align; at 80 it only expands tabs and leaves alignment to the printer through
 * the preamble. A style takes its width when it is created, so tests set the width first.
 */
#include "printing/render.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "printing/cp866.h"
#include "printing/print_form.h"

namespace fr {
namespace {

using namespace std::string_literals;

// Alignment, line spacing, character mode and reverse printing, in order.
std::string preamble(uint8_t align, uint8_t spacing, uint8_t mode, uint8_t reverse) {
  // Four commands of three bytes each, which is why the layout checks below split the output at
  // byte 12.
  return {'\x1B', 'a', static_cast<char>(align), '\x1B', '3', static_cast<char>(spacing),
          '\x1B', '!', static_cast<char>(mode),  '\x1D', 'B', static_cast<char>(reverse)};
}

std::string spaces(size_t n) {
  return std::string(n, ' ');
}
std::string run(char c, size_t n) {
  return std::string(n, c);
}

class RenderTest : public testing::Test {
 protected:
  void SetUp() override { resetDefaultPaperWidth(); }
  void TearDown() override { resetDefaultPaperWidth(); }
};

TEST_F(RenderTest, EmptyFormAndEmptyLine) {
  // The bytes are spelled out here instead of coming from preamble(), which checks that helper
  // too. The s suffix keeps the zero bytes, where a plain literal would end at the first one. A
  // form without lines sends no line feed, while one empty line sends one.
  EXPECT_EQ(PrintForm().render(false), "\x1B\x61\x00\x1B\x33\x01\x1B\x21\x01\x1D\x42\x00"s);
  PrintForm form;
  form.addText("");
  EXPECT_EQ(form.render(false), preamble(0, 1, 1, 0) + "\n");
}

TEST_F(RenderTest, LinesLineFeedsAndCut) {
  PrintForm form;
  form.addText("A\nBB");
  EXPECT_EQ(form.render(false), preamble(0, 1, 1, 0) + "A\nBB\n");
  EXPECT_EQ(form.render(true), preamble(0, 1, 1, 0) + "A\nBB\n" + "\x1B\x33\xFF\x0A\x1B\x69");
  // A line feed inside a line is sent as it is.
  EXPECT_EQ(PrintForm("A\nB", TextStyle()).render(false), preamble(0, 1, 1, 0) + "A\nB\n");
}

TEST_F(RenderTest, Preamble) {
  struct Case {
    uint8_t width, font, flags, spacing;
    std::string bytes;
  };
  // The mode byte adds up its parts: flags 0x4C with font 0 give 0x30 + 0x08 + 0x01 = 0x39. Fonts
  // 0 and 1 set the 0x01 bit, fonts 2 and 3 do not. Masking the spacing with 0x1E drops its lowest
  // bit, so 2 and 3 print alike, and 6 and above give 255.
  const Case cases[] = {
      {60, 0, 0x4C, 0, "\x1B\x61\x00\x1B\x33\x01\x1B\x21\x39\x1D\x42\x00"s},
      // The narrow layout is always left-aligned; the wide one prefers right.
      {60, 1, 0x02, 0, preamble(0, 1, 1, 0)},
      {80, 1, 0x00, 0, preamble(0, 1, 1, 0)},
      {80, 1, 0x02, 0, preamble(2, 1, 1, 0)},
      {80, 1, 0x04, 0, preamble(1, 1, 1, 0)},
      {80, 1, 0x06, 0, preamble(2, 1, 1, 0)},
      // Line spacing from the field AND 0x1E.
      {60, 1, 0x01, 1, preamble(0, 1, 1, 0)},
      {60, 1, 0x01, 2, preamble(0, 71, 1, 0)},
      {60, 1, 0x01, 3, preamble(0, 71, 1, 0)},
      {60, 1, 0x01, 4, preamble(0, 141, 1, 0)},
      {60, 1, 0x01, 5, preamble(0, 141, 1, 0)},
      {60, 1, 0x01, 6, preamble(0, 255, 1, 0)},
      {60, 1, 0x01, 31, preamble(0, 255, 1, 0)},
      // Character mode: double size 0x30, bold 0x08, font B 0x01.
      {60, 2, 0x00, 0, preamble(0, 1, 0x00, 0)},
      {60, 3, 0x0C, 0, preamble(0, 1, 0x08, 0)},
      {60, 1, 0x40, 0, preamble(0, 1, 0x31, 0)},
      {60, 2, 0x48, 0, preamble(0, 1, 0x38, 0)},
      {60, 3, 0x91, 0, preamble(0, 1, 0x00, 0)},
      {60, 1, 0x21, 0, preamble(0, 1, 0x01, 1)},
  };
  for (const Case& c : cases) {
    // Must come before TextStyle::of, which copies the current default width into the style.
    setDefaultPaperWidth(c.width);
    TextStyle style = TextStyle::of(c.font, c.flags);
    style.setLineSpacing(c.spacing);
    PrintForm form;
    form.setStyle(style);
    EXPECT_EQ(form.render(false), c.bytes)
        << int{c.width} << " " << int{c.font} << " " << int{c.flags} << " " << int{c.spacing};
  }
}

// One line to lay out, with the bytes expected after the preamble.
struct LayoutCase {
  const char* what;
  TextStyle style;
  std::string line;
  std::string printed;  // with the line feed ending the line
};

void expectLayouts(const LayoutCase* begin, const LayoutCase* end) {
  for (const LayoutCase* c = begin; c != end; ++c) {
    const std::string bytes = PrintForm(c->line, c->style).render(false);
    // The preamble is compared with renderPreamble, so a layout case needs to list only the bytes
    // of its text.
    EXPECT_EQ(bytes.substr(0, 12), renderPreamble(c->style)) << c->what;
    EXPECT_EQ(bytes.substr(12), c->printed) << c->what;
  }
}

// A line that fits is padded, and one that is too long is broken first and then its pieces are
// padded separately. Half an odd remainder is rounded down: five characters in 22 leave 17, so 8
// spaces go in front.
TEST_F(RenderTest, NarrowLayout) {
  const TextStyle left = TextStyle::of(1, 0x01);     // 44 characters
  const TextStyle centred = TextStyle::of(1, 0x05);  // 44 characters
  const TextStyle right = TextStyle::of(1, 0x03);
  // The spaces sit at 9, 19, 29, 39 and 49. The last one before column 44 is at 39, so the first
  // piece has 39 bytes, the space is dropped and the rest starts at 40.
  const std::string words = "xxxxxxxxx xxxxxxxxx xxxxxxxxx xxxxxxxxx xxxxxxxxx ";  // 50 bytes
  // The first tab grows until the line is full: 5 + 6 characters in 44 leave 33 spaces. The tab
  // byte counts towards the length, so 42 + 1 + 1 is already full and keeps it. An overlong line
  // breaks at its tab if it has one, else at the last space before column 44, else at the column
  // itself. A space exactly at column 44 is dropped when the cut falls there, but an earlier space
  // is preferred, as in the "AAA" case.
  const LayoutCase cases[] = {
      {"empty", left, "", "\n"},
      {"tab to the margin", left, cp866("ИТОГО\t123.00"), cp866("ИТОГО") + spaces(33) + "123.00\n"},
      {"further tabs become spaces", left, "A\tB\tC", "A" + spaces(40) + "B C\n"},
      {"a full line keeps its tab", left, run('A', 42) + "\tB", run('A', 42) + "\tB\n"},
      {"full centred line", centred, run('A', 44), run('A', 44) + "\n"},
      {"short centred line", centred, run('A', 10), spaces(17) + run('A', 10) + "\n"},
      {"short right line", right, run('A', 10), spaces(34) + run('A', 10) + "\n"},
      {"centring wins", TextStyle::of(1, 0x07), run('A', 10), spaces(17) + run('A', 10) + "\n"},
      {"no spaces", left, run('A', 50), run('A', 44) + "\n" + run('A', 6) + "\n"},
      {"no spaces, three lines", left, run('A', 100),
       run('A', 44) + "\n" + run('A', 44) + "\n" + run('A', 12) + "\n"},
      {"split at the tab", left, run('A', 30) + "\t" + run('B', 29),
       run('A', 30) + "\n" + run('B', 29) + "\n"},
      {"split at the tab, centred", centred, run('A', 30) + "\t" + run('B', 29),
       spaces(7) + run('A', 30) + "\n" + spaces(7) + run('B', 29) + "\n"},
      {"long piece before the tab", left, run('A', 50) + "\tB",
       run('A', 44) + "\n" + run('A', 6) + "\nB\n"},
      {"first space after the line", left, run('A', 46) + " BB", run('A', 44) + "\nAA BB\n"},
      {"first space right at the line end", left, run('A', 44) + " BBB", run('A', 44) + "\nBBB\n"},
      {"first space right at the line end, centred", centred, run('A', 44) + " BBB",
       run('A', 44) + "\n" + spaces(20) + "BBB\n"},
      {"break at the last space before the end", left, words,
       words.substr(0, 39) + "\n" + words.substr(40) + "\n"},
      {"pieces of a broken line are centred", centred, run('A', 40) + " " + run('B', 10),
       spaces(2) + run('A', 40) + "\n" + spaces(17) + run('B', 10) + "\n"},
      {"a space at the line end is not a break", left, "AAA " + run('B', 40) + " CC",
       "AAA\n" + run('B', 40) + " CC\n"},
      {"double size", TextStyle::of(0, 0x4C), cp866("ИТОГО"), spaces(8) + cp866("ИТОГО") + "\n"},
      {"font A", TextStyle::of(3, 0x0C), cp866("ИТОГО"), spaces(14) + cp866("ИТОГО") + "\n"},
  };
  expectLayouts(std::begin(cases), std::end(cases));
  // Eleven visible characters plus the tab, one byte each in CP866; the 33 spaces above rest on
  // that.
  EXPECT_EQ(cp866("ИТОГО\t123.00").size(), 12u);
}

// Centred and right-aligned text goes out unpadded, and overlong lines are not broken. Tabs still
// expand to the wider line: 64 - 11 = 53 spaces, or 48 - 4 = 44 in font A. A line already full or
// longer keeps its tab.
TEST_F(RenderTest, WideLayoutLeavesAlignmentToThePrinter) {
  setDefaultPaperWidth(80);
  const TextStyle left = TextStyle::of(1, 0x01);  // 64 characters
  const LayoutCase cases[] = {
      {"centred", TextStyle::of(1, 0x05), cp866("ИТОГО"), cp866("ИТОГО") + "\n"},
      {"right", TextStyle::of(1, 0x03), "A", "A\n"},
      {"tab", left, cp866("ИТОГО\t123.00"), cp866("ИТОГО") + spaces(53) + "123.00\n"},
      {"tab, font A", TextStyle::of(3, 0x00), "A\tB\tC", "A" + spaces(44) + "B C\n"},
      {"tab in a full line", left, run('A', 62) + "\tB", run('A', 62) + "\tB\n"},
      {"no wrapping", left, run('A', 100) + " B\tC", run('A', 100) + " B\tC\n"},
  };
  expectLayouts(std::begin(cases), std::end(cases));
  PrintForm centred("A", TextStyle::of(1, 0x05));
  // Alignment byte 1 in the preamble is what centres the text here.
  EXPECT_EQ(centred.render(false).substr(0, 3), "\x1B\x61\x01");
}

}  // namespace
}  // namespace fr
