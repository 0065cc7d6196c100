// The printer commands of the core worker (192, 195, 196, 197) against a
// printer played on a pseudo-terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "core/core_worker.h"
#include "core/status.h"
#include "printing/text_style.h"
#include "tests/support/line_settings.h"
#include "tests/support/nv_board.h"
#include "tests/support/process_state.h"
#include "tests/support/scripted_printer.h"

namespace fr {
namespace {

CoreTransaction command(uint8_t code, std::string payload) {
  CoreTransaction t;
  t.setCommand(code);
  t.setPayload(std::move(payload));
  return t;
}

class PrinterCommandsTest : public ::testing::Test {
 protected:
  // The state reset comes first because status flags outlive a single test. Opening the port here
  // must leave nothing in received(), since some tests compare that buffer from its first byte.
  // When the first line skips a test, gtest still calls TearDown, where resetting an empty worker_
  // does nothing.
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    test::resetRegisterState();
    printer_.answerAlways('\0');
    nv_.board.setPrinterLine(printer_.line());
    worker_ = std::make_unique<CoreWorker>(nv_.board);
    worker_->printer().ensureOpen();
  }
  void TearDown() override {
    // The worker was built on nv_.board and goes first, so that it is gone before the shared state
    // is reset.
    worker_.reset();
    test::resetRegisterState();
  }

  CoreApiResult run(uint8_t code, std::string payload) {
    return worker_->dispatch(command(code, std::move(payload)));
  }

  testing::NvBoard nv_;
  test::ScriptedPrinter printer_;
  std::unique_ptr<CoreWorker> worker_;
};

TEST_F(PrinterCommandsTest, StatusAnswersThePrintersCode) {
  EXPECT_EQ(run(192, "ignored").code(), 0);
  printer_.answerAlways('\x0C');
  const CoreApiResult r = run(192, "");
  EXPECT_EQ(r.code(), 54);
  EXPECT_TRUE(r.data().empty());
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kPaperOut));
  // Two commands give two requests and nothing else, so the payload of the first one never went
  // out.
  EXPECT_EQ(printer_.received(), test::kStatusRequest + test::kStatusRequest);
}

TEST_F(PrinterCommandsTest, StyledTextNeedsFourStyleBytes) {
  for (size_t size = 0; size < 4; ++size) {
    EXPECT_EQ(run(195, std::string(size, '\x01')).code(), 22);
  }
  // Bytes reach the printer in order, so a valid query serves as an end marker: anything sent by
  // the four refused commands would stand in front of its request.
  EXPECT_EQ(run(192, "").code(), 0);
  EXPECT_EQ(printer_.received(), test::kStatusRequest);  // nothing before the status query
}

TEST_F(PrinterCommandsTest, StyledTextIsPrintedInTheStyleItsBytesSelect) {
  struct Case {
    const char* name;
    std::string payload;
    uint8_t paperWidth;
    std::string printed;  // after the print preamble, before the status query
  };
  // Alignment, line spacing, character mode and reverse printing.
  auto preamble = [](char align, char spacing, char mode, char reverse) {
    return std::string{'\x1B', 'a', align, '\x1B', '3', spacing,
                       '\x1B', '!', mode,  '\x1D', 'B', reverse};
  };
  // Payload bytes 0 to 3 select spacing, alignment, font and flags; the text follows. Reduced
  // spacings 0, 2 and 4 are sent as 1, 71 and 141, which is 35 per step plus 1. On 17 columns,
  // centring AB takes (17 - 2) / 2 = 7 spaces. Lengths are explicit because of the zero bytes, and
  // literals are split before AB because A and B would otherwise be read as hex digits of the
  // escape.
  const Case cases[] = {
      {"empty text prints an empty line", std::string(4, '\0'), 60, preamble(0, 1, 0x01, 0) + "\n"},
      // 7 mod 6 = 1, which the printer treats as 0; 8 mod 6 = 2; 5 AND 0x1E = 4.
      {"spacing 7 is 1", std::string("\x07\0\0\0X", 5), 60, preamble(0, 1, 0x01, 0) + "X\n"},
      {"spacing 8 is 2", std::string("\x08\0\0\0X", 5), 60, preamble(0, 71, 0x01, 0) + "X\n"},
      {"spacing 5", std::string("\x05\0\0\0X", 5), 60,
       preamble(0, static_cast<char>(141), 0x01, 0) + "X\n"},
      // Font A, bold and double size: 17 characters, centred; then a cut.
      {"centred bold double with cut",
       std::string("\x00\x01\x03\x19"
                   "AB",
                   6),
       60, preamble(0, 1, 0x38, 0) + std::string(7, ' ') + "AB\n" + test::kFeedAndCutBytes},
      {"right-aligned reverse",
       std::string("\x00\x02\x01\x04"
                   "AB",
                   6),
       60, preamble(0, 1, 0x01, 1) + std::string(42, ' ') + "AB\n"},
      // Bit 1 changes nothing on paper; bits 5..7 are ignored.
      {"bits without effect", std::string("\x00\x00\x00\xE2Q", 5), 60,
       preamble(0, 1, 0x01, 0) + "Q\n"},
      // The wide layout leaves centring to the printer.
      {"wide paper",
       std::string("\x00\x01\x02\x00"
                   "AB",
                   6),
       80, preamble(1, 1, 0x00, 0) + "AB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setDefaultPaperWidth(c.paperWidth);
    const size_t before = printer_.received().size();
    const CoreApiResult r = run(195, c.payload);
    EXPECT_EQ(r.code(), 0);
    EXPECT_TRUE(r.data().empty());
    // A styled print ends with a status query whose answer decides the result, so by now its bytes
    // have arrived and no waiting is needed.
    EXPECT_EQ(printer_.received().substr(before),
              test::kPrintPreamble + c.printed + test::kStatusRequest);
  }
}

TEST_F(PrinterCommandsTest, StyledTextAnswersThePrinterStatus) {
  // Paper out after the print; ready again for the reset that follows.
  printer_.setScript([](int n) { return std::string(1, n == 1 ? '\x0C' : '\x00'); });
  // Four zero bytes are the shortest payload accepted. The code comes from the query after the
  // print: its answer 0x0C gives 54.
  EXPECT_EQ(run(195, std::string(4, '\0')).code(), 54);
}

TEST_F(PrinterCommandsTest, RawBytesGoOutUnchanged) {
  EXPECT_EQ(run(196, "").code(), 22);
  const std::string raw("\x1B\x40\x00\x0A\x0D\xFF", 6);
  EXPECT_EQ(run(196, raw).code(), 0);
  EXPECT_EQ(run(197, "ignored").code(), 0);
  // Neither 196 nor 197 ends with a status query, so their bytes may still be on the way and have
  // to be waited for.
  EXPECT_EQ(printer_.waitForBytes(12), raw + test::kFeedAndCutBytes);
}

TEST_F(PrinterCommandsTest, RawBytesAndFeedAndCutGive53WhenTheWriteFails) {
  printer_.hangUp();
  EXPECT_EQ(run(196, "AB").code(), 53);
  EXPECT_EQ(run(197, "").code(), 53);
}

// The reset after a failed print closes and reopens the printer line. When
// that reopen fails, the line is opened again by the next command that
// needs the printer: a status request brings the printer back.
TEST(PrinterLineFailingToReopen, IsOpenedAgainByTheNextStatusRequest) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  test::resetRegisterState();
  test::ScriptedPrinter printer;
  // Paper out at the print's own status query, ready from then on.
  printer.setScript([](int n) { return std::string(1, n == 1 ? '\x0C' : '\0'); });
  testing::NvBoard nv;
  // The line as the board names it: a link the test takes away and puts back.
  const std::string line = nv.dir.file("printer-line");
  ASSERT_EQ(symlink(printer.line().c_str(), line.c_str()), 0);
  nv.board.setPrinterLine(line);
  CoreWorker worker(nv.board, [](std::chrono::milliseconds) {});
  worker.printer().ensureOpen();
  ASSERT_TRUE(worker.printer().isOpen());

  ASSERT_EQ(unlink(line.c_str()), 0);
  EXPECT_EQ(worker.dispatch(command(195, std::string(4, '\0') + "A")).code(), 54);
  EXPECT_FALSE(worker.printer().isOpen());
  EXPECT_EQ(worker.dispatch(command(192, "")).code(), 53);

  ASSERT_EQ(symlink(printer.line().c_str(), line.c_str()), 0);
  EXPECT_EQ(worker.dispatch(command(192, "")).code(), 0);
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kPrinterSilent | FrStatus::kPaperOut));
  const size_t before = printer.received().size();
  EXPECT_EQ(worker.dispatch(command(195, std::string(4, '\0') + "B")).code(), 0);
  EXPECT_NE(printer.received().substr(before).find("B\n"), std::string::npos);
  test::resetRegisterState();
}

// Runs without the fixture, so it needs no pseudo-terminal and resets FrStatus on its own. The
// payloads are valid for their commands; a bad one could answer 22 and hide the missing port.
TEST(PrinterCommandsWithoutPort, Answer53) {
  FrStatus::reset();
  testing::NvBoard nv;  // no printer line
  CoreWorker worker(nv.board);
  worker.printer().ensureOpen();
  EXPECT_EQ(worker.dispatch(command(192, "")).code(), 53);
  EXPECT_EQ(worker.dispatch(command(195, std::string(4, '\0'))).code(), 53);
  EXPECT_EQ(worker.dispatch(command(196, "AB")).code(), 53);
  EXPECT_EQ(worker.dispatch(command(197, "")).code(), 53);
  FrStatus::reset();
}

}  // namespace
}  // namespace fr
