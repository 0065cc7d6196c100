/*
 * Checks how a form stores its style and text before anything is rendered. The constructor keeps
 * its string as one line, whereas addText cuts at line feeds and appends to the lines already
 * there. The fixture resets the default paper width around each test because that width becomes
 * part of a style's word.
 */
#include "printing/print_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/cp866.h"

namespace fr {
namespace {

using Lines = std::vector<std::string>;

class PrintFormTest : public testing::Test {
 protected:
  void SetUp() override { resetDefaultPaperWidth(); }
  void TearDown() override { resetDefaultPaperWidth(); }
};

TEST_F(PrintFormTest, Construction) {
  const PrintForm empty;
  EXPECT_EQ(empty.style(), TextStyle());
  EXPECT_TRUE(empty.lines().empty());

  // The text is kept whole, line feed and all.
  const PrintForm one("A\nB", TextStyle::of(1, 0x04));
  EXPECT_EQ(one.style(), TextStyle::of(1, 0x04));
  EXPECT_EQ(one.lines(), Lines{"A\nB"});

  PrintForm restyled;
  restyled.setStyle(TextStyle::of(0, 0x4C));
  // Flags 0x4C fill the top byte and the default width 60 (0x3C) the lowest.
  EXPECT_EQ(restyled.style().word(), 0x4C00003Cu);
}

// n line feeds give n + 1 lines, so an empty text still adds one.
TEST_F(PrintFormTest, AddTextSplitsAtLineFeeds) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {cp866("\nСМЕНА\t5"), {"", cp866("СМЕНА\t5")}},
      {"A\nB", {"A", "B"}},
      {"A\n", {"A", ""}},
      {"", {""}},
      {"\n\n", {"", "", ""}},
      {"A\tB\r", {"A\tB\r"}},
  };
  for (const Case& c : cases) {
    PrintForm form;
    form.addText(c.text);
    EXPECT_EQ(form.lines(), c.lines) << c.text;
  }
}

TEST_F(PrintFormTest, AddTextAppendsToTheLinesThere) {
  PrintForm form("first", TextStyle());
  form.addText("a\nb");
  form.addText("");
  EXPECT_EQ(form.lines(), (Lines{"first", "a", "b", ""}));
}

}  // namespace
}  // namespace fr
