/*
 * Feeds printer command bytes to the decoder and compares what it hands to its listener: printed
 * lines, cuts and status requests. One listener keeps plain text and another builds an HTML page,
 * so both uses of the same callbacks are covered. Streams are either rendered by the real printing
 * code or written by hand as command bytes. The default paper width is shared by the whole
 * process, so the fixture resets it around each test.
 */
#include "sim/printer_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/cp866.h"
#include "printing/render.h"
#include "printing/text_style.h"
#include "sim/paper_page.h"
#include "sim/paper_roll.h"

namespace fr {
namespace {

// The length is given because the bytes include NULs, at which a plain literal would end: 3 + 4 +
// 3 bytes make 10. The last command selects code table 7, which is read back in the first test.
const std::string kPrintPreamble("\x1D\x64\x00\x1D\x50\x00\x00\x1B\x74\x07", 10);

// Keeps the roll as text lines, and the status requests.
class Roll : public PrinterListener {
 public:
  void printLine(const PrintedLine& line) override { lines.push_back(paperText(line)); }
  // Cuts go into the same list as the text, so their place among the lines is compared too.
  void cut() override { lines.push_back(kCutLine); }
  void statusRequest(uint8_t n) override { requests.push_back(n); }

  std::vector<std::string> lines;
  std::vector<int> requests;
};

// Each call uses a new decoder, so alignment, font or half a command never carries over from one
// case to the next.
std::vector<std::string> decoded(std::string_view bytes) {
  Roll roll;
  PrinterDecoder decoder(roll);
  decoder.feed(bytes);
  return roll.lines;
}

std::string spaces(size_t n) {
  return std::string(n, ' ');
}

class PrinterDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDefaultPaperWidth(); }
  void TearDown() override { resetDefaultPaperWidth(); }
};

TEST_F(PrinterDecoderTest, RenderedFormsComeOutAsTheyLookOnPaper) {
  setDefaultPaperWidth(80);  // the wide layout: the printer centres
  const std::string bytes = kPrintPreamble +
                            renderLines(TextStyle::of(3, 0x0C),
                                        {std::string(cp866("ТЕРНА-5-К")), "ZN 0123456789"}, false) +
                            renderLines(TextStyle::of(0, 0x4C), {cp866("ФП 0305419896")}, true);
  // Centring rounds the left margin down. Nine characters in 48 columns leave 39, so 19 spaces;
  // thirteen leave 35, so 17. In the 32 columns of the double-size font thirteen leave 19, so 9.
  const std::vector<std::string> expected = {
      // Font A: 48 characters a line.
      spaces(19) + "ТЕРНА-5-К",
      spaces(17) + "ZN 0123456789",
      // Font B in double size: 32 characters a line.
      spaces(9) + "ФП 0305419896",
      "",  // the feed before the knife
      "--- cut ---",
  };
  EXPECT_EQ(decoded(bytes), expected);

  // The same bytes one at a time.
  Roll roll;
  PrinterDecoder decoder(roll);
  // Commands are now split across calls, so the decoder has to keep a partly received command
  // between feeds.
  for (char c : bytes) decoder.feed(std::string_view(&c, 1));
  EXPECT_EQ(roll.lines, expected);
  EXPECT_EQ(decoder.codeTable(), 7);
  EXPECT_EQ(decoder.lineSpacing(), 255);
}

TEST_F(PrinterDecoderTest, LinesWrapAtThePrintersOwnWidth) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string x50(50, 'x');
  // Each wrapped piece is aligned by itself: in the centred case the full 48 characters get no
  // margin, and the two left over get (48 - 2) / 2 = 23 spaces. Double width halves the columns to
  // 24, while double height does not change them. Some literals are split because a hex escape
  // would otherwise swallow a following letter such as A.
  const Case cases[] = {
      {"font A", "\x1B!" + std::string(1, '\0') + x50 + "\n", {std::string(48, 'x'), "xx"}},
      {"font B", "\x1B!\x01" + x50 + x50 + "\n", {std::string(64, 'x'), std::string(36, 'x')}},
      {"font A double width",
       "\x1B!\x20" + x50 + "\n",
       {std::string(24, 'x'), std::string(24, 'x'), "xx"}},
      {"font A double height keeps the width",
       "\x1B!\x10" + x50 + "\n",
       {std::string(48, 'x'), "xx"}},
      {"right-aligned font B",
       "\x1B!\x01\x1B\x61\x02"
       "AB\n",
       {spaces(62) + "AB"}},
      {"wrapped centred line",
       "\x1B\x61\x01" + x50 + "\n",
       {std::string(48, 'x'), spaces(23) + "xx"}},
      {"tab is a space", "A\tB\n", {"A B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded(c.bytes), c.lines);
  }
}

TEST_F(PrinterDecoderTest, UnknownBytesAreShownAndDecodingGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  // Bytes that form no known command appear as hex marks. When a command breaks off, the byte that
  // broke it may be marked too, like the 5A for Z. Marks take no columns: in the right-aligned
  // case only Q counts, which gives 48 - 1 = 47 spaces in front of the mark.
  const Case cases[] = {
      {"control byte",
       "A\x07"
       "B\n",
       "A<07>B"},
      {"unknown command", "\x1B\x45\x01X\n", "<1B><45><01>X"},
      {"unknown function of DLE DC4", std::string("\x10\x14\x01\x00\x01Y\n", 7),
       "<10><14><01><01>Y"},  // the NUL after it is text, and ignored
      {"clear buffers cut short", "\x10\x14\x08\x01Z\n", "<10><14><08><01><5A>"},
      {"command started inside another", "\x1B\x1B\x61\x02Q\n", spaces(47) + "<1B>Q"},
      {"delete", "\x7F\n", "<7F>"},
      // Ignored as printers ignore it: no mark, no room.
      {"NUL", std::string("A\0B\n", 4), "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded(c.bytes), std::vector<std::string>{c.line});
  }
}

TEST_F(PrinterDecoderTest, ResetsDropUnprintedTextAndTheCutPrintsIt) {
  // ESC @ drops "lost" and the complete clear-buffers command drops "gone", while the text before
  // the cut is printed though no line feed follows it. The literal is split before A so that the
  // letter does not join the hex escape.
  const std::string bytes = std::string(
                                "\x1B\x61\x01"
                                "lost\x1B\x40"
                                "A\n",
                                11) +
                            "gone\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08" + "B\n" + "C\x1B\x69";
  // ESC @ also went back to left alignment.
  EXPECT_EQ(decoded(bytes), (std::vector<std::string>{"A", "B", "C", "--- cut ---"}));
}

TEST_F(PrinterDecoderTest, StatusRequestsArePassedOnAndPrintNothing) {
  Roll roll;
  PrinterDecoder decoder(roll);
  // The requests arrive in the middle of a line, which must still come out as one piece.
  decoder.feed(
      "A\x1D\x72\x01"
      "B\x1D\x72\x02\n");
  EXPECT_EQ(roll.requests, (std::vector<int>{1, 2}));
  EXPECT_EQ(roll.lines, std::vector<std::string>{"AB"});
}

TEST_F(PrinterDecoderTest, PageShowsStylesAlignmentAndCuts) {
  // Passes every line and cut straight to a PaperPage, so the HTML is built through the same
  // callbacks as the text roll.
  struct PageRoll : PrinterListener {
    void printLine(const PrintedLine& line) override { page.addLine(line); }
    void cut() override { page.addCut(); }
    void statusRequest(uint8_t) override {}
    PaperPage page;
  } roll;
  PrinterDecoder decoder(roll);
  // 0x38 is 0x20 + 0x10 + 0x08: double width, double height and bold, seen below as classes w, h
  // and b. The second style string needs its length of 9 because it ends with the NUL that
  // switches reverse printing off.
  decoder.feed(std::string("\x1B\x61\x01\x1B!\x38\x1D\x42\x01") + cp866("Чек") + "\n" +
               std::string("\x1B\x61\x02\x1B!\x01\x1D\x42\x00", 9) + "a<b>&\"\x07\n\x1B\x69");
  const std::string html = roll.page.page();
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"l c\"><span class=\"fa b w h r\">Чек</span></div>"),
            std::string::npos);
  // Characters special to HTML are escaped, and the hex mark gets a span of its own, apart from
  // the printed text.
  EXPECT_NE(html.find("<div class=\"l rt\"><span class=\"fb\">a&lt;b&gt;&amp;&quot;</span>"
                      "<span class=\"x\">&lt;07&gt;</span></div>"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"cut\">"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</html>\n"));

  // What a page written before needs to become the page of now: the parts
  // added since, where its tail was.
  const std::string tail(PaperPage::tail());
  const std::string head = PaperPage().page();
  // An ASSERT, because the substr calls below rely on the page ending with exactly this tail.
  ASSERT_TRUE(head.ends_with(tail));
  // takeNew still returns all the parts although page() was called before it, so building the full
  // page does not use them up. takeNew does, and a second call gives an empty string.
  EXPECT_EQ(head.substr(0, head.size() - tail.size()) + roll.page.takeNew() + tail, html);
  EXPECT_EQ(roll.page.takeNew(), "");
  // Right alignment and font B are still in force after the cut, so the new line carries the same
  // classes.
  decoder.feed("z\n");
  const std::string grown = roll.page.takeNew();
  EXPECT_EQ(grown, "<div class=\"l rt\"><span class=\"fb\">z</span></div>\n");
  EXPECT_EQ(html.substr(0, html.size() - tail.size()) + grown + tail, roll.page.page());
}

}  // namespace
}  // namespace fr
