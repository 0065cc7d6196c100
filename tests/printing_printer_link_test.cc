#include "printing/printer_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/status.h"
#include "tests/support/line_settings.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

using std::chrono::milliseconds;

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class PrinterLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    FrStatus::reset();
    link_.ensureOpen();
    ASSERT_TRUE(link_.isOpen());
  }
  void TearDown() override { FrStatus::reset(); }

  // Declared ahead of link_, whose initialiser calls printer_.line(); members are built in this
  // order and destroyed in reverse, so the link goes first.
  test::ScriptedPrinter printer_;
  std::vector<milliseconds> pauses_;
  // The pause callback only records the duration, so retry timings can be compared exactly without
  // waiting for them.
  PrinterLink link_{printer_.line(), [this](milliseconds d) { pauses_.push_back(d); }};
};

// Paper low needs both bits of 0x03 and paper out both bits of 0x0C; only paper out changes the
// code, to 54. An answer replaces all the printer bits, so stale ones are cleared while
// kCardPresent survives.
TEST_F(PrinterLinkTest, StatusByteGivesTheCodeAndThePrinterBits) {
  struct Case {
    char answer;
    int code;
    uint16_t printerBits;
  };
  const Case cases[] = {
      {'\x03', 0, FrStatus::kPaperLow},
      {'\x0C', 54, FrStatus::kPaperOut},
      {'\x0F', 54, FrStatus::kPaperLow | FrStatus::kPaperOut},
      {'\x00', 0, 0},
      {'\x01', 0, 0},  // only one of the two paper-low bits
      {'\x04', 0, 0},  // only one of the two paper-out bits
  };
  int requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // Every printer bit set before, and a bit that is not the printer's.
    FrStatus::setFlags(FrStatus::kCardPresent | FrStatus::kPrinterSilent | FrStatus::kPaperLow |
                       FrStatus::kPaperOut);
    printer_.answerAlways(c.answer);
    EXPECT_EQ(link_.status(), c.code);
    EXPECT_EQ(FrStatus::flags(), FrStatus::kCardPresent | c.printerBits);
    EXPECT_EQ(printer_.requests(), ++requests);
  }
  EXPECT_TRUE(pauses_.empty());
}

// Each unanswered request is followed by 100 ms, the fifth included. With no answer there is
// nothing new about the paper, so the earlier kPaperLow stays.
TEST_F(PrinterLinkTest, SilentPrinterGives53AfterFiveRequests) {
  FrStatus::setFlags(FrStatus::kPaperLow);
  EXPECT_EQ(link_.status(), 53);
  EXPECT_EQ(printer_.requests(), 5);
  EXPECT_EQ(printer_.received(), repeated(test::kStatusRequest, 5));
  EXPECT_EQ(FrStatus::flags(), FrStatus::kPrinterSilent | FrStatus::kPaperLow);
  EXPECT_EQ(pauses_, std::vector<milliseconds>(5, milliseconds(100)));
}

TEST_F(PrinterLinkTest, AnswerToTheThirdRequestCounts) {
  FrStatus::setFlags(FrStatus::kPrinterSilent);
  // An empty string means silence. The ready answer is a single zero byte, which has to be built
  // with a length because the literal "\0" would convert to an empty string.
  printer_.setScript([](int n) { return n >= 3 ? std::string(1, '\0') : std::string(); });
  EXPECT_EQ(link_.status(), 0);
  EXPECT_EQ(printer_.requests(), 3);
  EXPECT_EQ(FrStatus::flags(), 0);
  EXPECT_EQ(pauses_, std::vector<milliseconds>(2, milliseconds(100)));
}

TEST_F(PrinterLinkTest, LeftoverByteDoesNotAnswerTheNextQuery) {
  // The first answer comes with a stray paper-out byte behind it.
  printer_.setScript(
      [](int n) { return n == 1 ? std::string("\x00\x0C", 2) : std::string(1, '\0'); });
  EXPECT_EQ(link_.status(), 0);
  // Would give 54 if the stray 0x0C were still waiting to be read as this query's answer.
  EXPECT_EQ(link_.status(), 0);
  EXPECT_EQ(printer_.requests(), 2);
  EXPECT_EQ(FrStatus::flags(), 0);
}

TEST_F(PrinterLinkTest, PrintWithoutCheckSendsPreambleAndBytesAndAnswers0) {
  // The printer stays silent.
  EXPECT_EQ(link_.print("AB\n", false), 0);
  // No status query follows to show that the bytes have arrived, so the test waits for them: ten
  // of preamble and three of text.
  EXPECT_EQ(printer_.waitForBytes(13), test::kPrintPreamble + "AB\n");
  EXPECT_EQ(printer_.requests(), 0);
  EXPECT_EQ(FrStatus::flags(), 0);
}

TEST_F(PrinterLinkTest, PrintWithCheckAsksForTheStatusAfterTheBytes) {
  printer_.answerAlways('\x03');
  EXPECT_EQ(link_.print("AB\n", true), 0);
  EXPECT_EQ(printer_.received(), test::kPrintPreamble + "AB\n" + test::kStatusRequest);
  EXPECT_EQ(FrStatus::flags(), FrStatus::kPaperLow);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(PrinterLinkTest, PrintOnPaperOutResetsThePrinterAndGives54) {
  printer_.answerAlways('\x0C');
  EXPECT_EQ(link_.print("AB\n", true), 54);
  // The print's query, then the reset: clear, initialise and ten queries,
  // no after-reset sequence since the printer never got ready.
  EXPECT_EQ(printer_.received(), test::kPrintPreamble + "AB\n" + test::kStatusRequest +
                                     test::kClearAndInitialise +
                                     repeated(test::kStatusRequest, 10));
  // One pause goes before each of the reset's ten queries: 500 ms after initialising, then 200 ms
  // between tries.
  std::vector<milliseconds> expected(10, milliseconds(200));
  expected[0] = milliseconds(500);
  EXPECT_EQ(pauses_, expected);
  EXPECT_EQ(FrStatus::flags(), FrStatus::kPaperOut);
}

TEST_F(PrinterLinkTest, ResetWaitsForReadyThenRestoresThePrintMode) {
  printer_.setScript([](int n) { return std::string(1, n == 1 ? '\x0C' : '\x00'); });
  EXPECT_EQ(link_.reset(), 0);
  EXPECT_EQ(printer_.waitForBytes(12 + 6 + 13), test::kClearAndInitialise + test::kStatusRequest +
                                                    test::kStatusRequest + test::kAfterReset);
  EXPECT_EQ(pauses_, (std::vector<milliseconds>{milliseconds(500), milliseconds(200)}));
  EXPECT_TRUE(link_.isOpen());
}

TEST_F(PrinterLinkTest, RawBytesAndFeedAndCutArriveUnchanged) {
  // All 256 values, since a line that is not in raw mode could translate or swallow control bytes
  // such as line feed or carriage return.
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  EXPECT_EQ(link_.writeRaw(every), 0);
  EXPECT_EQ(link_.writeRaw(""), 0);
  EXPECT_EQ(link_.feedAndCut(), 0);
  const std::string cut("\x1B\x33\xFF\x0A\x1B\x69", 6);
  EXPECT_EQ(printer_.waitForBytes(256 + 6), every + cut);
}

TEST_F(PrinterLinkTest, WritesToAHungUpLineGive53) {
  printer_.hangUp();
  EXPECT_EQ(link_.writeRaw("AB"), 53);
  EXPECT_EQ(link_.feedAndCut(), 53);
}

// A link made without a line has no port; one whose line cannot be opened
// has its port but nothing answers. Either way every operation gives 53 at
// once; raw writes leave the printer bits alone.
TEST(PrinterLinkWithoutALine, EveryOperationGives53AtOnce) {
  testing::TempDir dir;
  for (const std::string& line : {std::string(), dir.file("no-such-line")}) {
    SCOPED_TRACE(line);
    FrStatus::reset();
    int paused = 0;
    PrinterLink link(line, [&](milliseconds) { ++paused; });
    link.ensureOpen();
    EXPECT_EQ(link.hasPort(), !line.empty());
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.writeRaw("AB"), 53);
    EXPECT_EQ(link.feedAndCut(), 53);
    EXPECT_EQ(FrStatus::flags(), 0);
    EXPECT_EQ(link.status(), 53);
    EXPECT_EQ(FrStatus::flags(), FrStatus::kPrinterSilent);
    EXPECT_EQ(link.reset(), 53);
    EXPECT_EQ(link.print("AB", false), 53);
    EXPECT_EQ(link.print("AB", true), 53);
    EXPECT_EQ(paused, 0);
  }
  FrStatus::reset();
}

}  // namespace
}  // namespace fr
