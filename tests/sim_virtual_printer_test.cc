// The virtual printer on the master side of a real pseudo-terminal, driven
// by the register's printer link on the slave side.
#include "sim/virtual_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/status.h"
#include "printing/cp866.h"
#include "printing/printer_link.h"
#include "printing/render.h"
#include "printing/text_style.h"
#include "tests/support/line_settings.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

class VirtualPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    FrStatus::reset();
    resetDefaultPaperWidth();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    printer_ = std::make_unique<VirtualPrinter>(master, dir_.path());
    ASSERT_TRUE(printer_->start());
    link_ = std::make_unique<PrinterLink>(slave, [](std::chrono::milliseconds) {});
    link_->ensureOpen();
    ASSERT_TRUE(link_->isOpen());
  }
  void TearDown() override {
    link_.reset();
    printer_.reset();
    FrStatus::reset();
    resetDefaultPaperWidth();
  }

  void setState(const std::string& state) { testing::writeFile(dir_.file("printer.state"), state); }

  testing::TempDir dir_;
  std::unique_ptr<VirtualPrinter> printer_;
  std::unique_ptr<PrinterLink> link_;
};

TEST_F(VirtualPrinterTest, AnswersStatusFromThePrinterStateFile) {
  struct Case {
    const char* state;  // null: no file
    int code;
    uint16_t flags;
  };
  const Case cases[] = {
      {nullptr, 0, 0},
      {"paper-low\n", 0, FrStatus::kPaperLow},
      {"paper-out", 54, FrStatus::kPaperOut},
      {"ready\n", 0, 0},
      {"silent\n", 53, FrStatus::kPrinterSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state ? c.state : "no file");
    if (c.state != nullptr) setState(c.state);
    FrStatus::reset();
    EXPECT_EQ(link_->status(), c.code);
    EXPECT_EQ(FrStatus::flags(), c.flags);
  }
}

// A silent printer is off: a POS that prints again once it is back must
// not find the first attempt on paper too, nor what the printer held when
// it went off (a line not yet fed, a style).
TEST_F(VirtualPrinterTest, NothingSentWhileSilentIsEverPrinted) {
  EXPECT_EQ(link_->writeRaw("\x1b!\x08HALF"), 0);
  setState("silent");
  EXPECT_EQ(link_->writeRaw("LOST LINE\n"), 0);
  EXPECT_EQ(link_->status(), 53);
  // The first status request after the change answers from the new state.
  setState("ready");
  EXPECT_EQ(link_->status(), 0);
  EXPECT_EQ(link_->print("KEPT\n", true), 0);
  EXPECT_EQ(testing::readFile(dir_.file("paper.txt")), "KEPT\n");
  const std::string page = testing::readFile(dir_.file("paper.html"));
  EXPECT_NE(page.find("<span class=\"fa\">KEPT</span>"), std::string::npos) << page;
  // paper.bin still holds every byte the register sent.
  EXPECT_NE(testing::readFile(dir_.file("paper.bin")).find("LOST LINE"), std::string::npos);
}

// Out of paper the printer still answers, but prints nothing it was sent
// meanwhile: not the line it had begun, not the lines and cuts that came.
TEST_F(VirtualPrinterTest, NothingSentWhileOutOfPaperIsPrinted) {
  EXPECT_EQ(link_->writeRaw("BEFORE\nHALF"), 0);
  EXPECT_EQ(link_->status(), 0);
  setState("paper-out");
  EXPECT_EQ(link_->writeRaw(" LOST\nALSO LOST\n"), 0);
  EXPECT_EQ(link_->feedAndCut(), 0);
  EXPECT_EQ(link_->writeRaw("NOT FED"), 0);
  EXPECT_EQ(link_->status(), 54);
  setState("ready");
  EXPECT_EQ(link_->status(), 0);
  EXPECT_EQ(link_->writeRaw("KEPT\n"), 0);
  EXPECT_EQ(link_->status(), 0);
  EXPECT_EQ(testing::readFile(dir_.file("paper.txt")), "BEFORE\nKEPT\n");
  EXPECT_NE(testing::readFile(dir_.file("paper.bin")).find("ALSO LOST"), std::string::npos);
}

TEST_F(VirtualPrinterTest, KeepsEveryByteAndWritesTheRoll) {
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  const std::string form = renderLines(TextStyle::of(1, 0x04), {cp866("Чек"), "AB"}, true);

  EXPECT_EQ(link_->print(form, false), 0);
  EXPECT_EQ(link_->writeRaw(every), 0);
  // The answer comes after everything before the request was handled.
  EXPECT_EQ(link_->status(), 0);

  EXPECT_EQ(testing::readFile(dir_.file("paper.bin")),
            test::kPrintPreamble + form + every + test::kStatusRequest);
  // The narrow layout centres in the text itself (44 characters); the raw
  // bytes follow, their first line the control bytes up to the line feed
  // (NUL prints nothing).
  const std::string roll = std::string(20, ' ') + "Чек\n" + std::string(21, ' ') +
                           "AB\n\n--- cut ---\n<01><02><03><04><05><06><07><08> \n";
  const std::string text = testing::readFile(dir_.file("paper.txt"));
  EXPECT_EQ(text.substr(0, roll.size()), roll);
  const std::string page = testing::readFile(dir_.file("paper.html"));
  EXPECT_NE(page.find("<span class=\"fb\">" + std::string(20, ' ') + "Чек</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<div class=\"cut\">"), std::string::npos);
}

// The page is not rewritten line by line but once the line is quiet, so it
// must still come without a status request to flush it.
TEST_F(VirtualPrinterTest, PageFollowsWithoutAStatusRequest) {
  const std::string form = renderLines(TextStyle::of(1, 0x04), {"FIRST", "SECOND"}, false);
  EXPECT_EQ(link_->print(form, false), 0);
  std::string page;
  for (int i = 0; i < 500 && page.find("SECOND") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (access(dir_.file("paper.html").c_str(), F_OK) == 0) {
      page = testing::readFile(dir_.file("paper.html"));
    }
  }
  EXPECT_NE(page.find("FIRST</span>"), std::string::npos) << page;
  EXPECT_NE(page.find("SECOND</span>"), std::string::npos) << page;
}

// After the first page the printer only writes what grew: the page must
// stay one whole document with the lines in order.
TEST_F(VirtualPrinterTest, PageGrowsIntoOneDocument) {
  for (const char* text : {"ONE", "TWO", "THREE"}) {
    EXPECT_EQ(link_->print(renderLines(TextStyle::of(1, 0x04), {text}, true), true), 0);
  }
  const std::string page = testing::readFile(dir_.file("paper.html"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_TRUE(page.ends_with("</div>\n</body>\n</html>\n")) << page;
  EXPECT_EQ(page.find("</html>"), page.rfind("</html>"));
  const size_t one = page.find(" ONE</span>"), two = page.find(" TWO</span>"),
               three = page.find(" THREE</span>");
  ASSERT_NE(three, std::string::npos) << page;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
}

TEST_F(VirtualPrinterTest, FollowsTheLineThroughAReset) {
  EXPECT_EQ(link_->reset(), 0);
  EXPECT_EQ(link_->print("X\n", true), 0);
  EXPECT_EQ(testing::readFile(dir_.file("paper.txt")), "X\n");
}

}  // namespace
}  // namespace fr
