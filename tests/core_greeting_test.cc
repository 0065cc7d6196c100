/*
 * Prints the greeting and the counter store warning to a scripted printer and compares the whole
 * byte stream received. The expected stream is built with the same rendering functions, so the
 * tests fix the order of the pieces, their texts, styles and cuts, with a few leading bytes
 * spelled out. printGreeting takes the time and the paper width from the board and the identity
 * from the process-wide identityStore(), which a test fills beforehand or leaves empty. That
 * shared state is reset before and after each test.
 */
#include "core/greeting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "documents/registration_blocks.h"
#include "printing/cp866.h"
#include "printing/render.h"
#include "printing/text_style.h"
#include "tests/support/line_settings.h"
#include "tests/support/nv_board.h"
#include "tests/support/process_state.h"
#include "tests/support/scripted_printer.h"

namespace fr {
namespace {

// Clear buffers, initialise, one query answered at once, the after-reset
// sequence: a reset of a ready printer.
const std::string kReset = test::kClearAndInitialise + test::kStatusRequest + test::kAfterReset;
const std::string kKey = "0123456789ABCDEF";

// 5 March 2024, 14:30:00 local time.
int64_t greetingTime() {
  // Years count from 1900 and months from 0, so 124 and 2 stand for March 2024.
  struct tm t = {};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 30;
  // Lets mktime find out whether summer time applies, so the greeting shows 14:30 in any time
  // zone.
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t));
}

class GreetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    test::resetRegisterState();
    printer_.answerAlways('\0');
    nv_.board.setClock(greetingTime());
  }
  void TearDown() override { test::resetRegisterState(); }

  // The model comes first because the seal of the registration record includes its serial. The
  // seals are there to make the records valid; the key itself is not put in the store.
  void publishIdentity() {
    ModelData model;
    model.setSerial("0123456789");
    ASSERT_TRUE(model.seal(kKey));
    identityStore().publish(model);
    RegData reg;
    reg.setRegistrationNumber("000000000101234");
    reg.setTaxpayerNumber("7700000000");
    // An empty text would make the record invalid.
    for (size_t i = 0; i < RegData::kTexts; ++i) reg.setRegistrationText(i, cp866("ООО ЛУЧ"));
    reg.setRegistrationTime(1700000000);
    ASSERT_TRUE(reg.seal(model.serialText(), kKey));
    identityStore().publish(reg);
  }

  testing::NvBoard nv_;
  test::ScriptedPrinter printer_;
  // Built on printer_, which must therefore be declared before it. The wait function does nothing,
  // so the tests lose no time.
  PrinterLink link_{printer_.line(), [](std::chrono::milliseconds) {}};
};

TEST_F(GreetingTest, RegisteredRegisterPrintsTheRegistrationBlocksAfterTheGreeting) {
  publishIdentity();
  testing::writeFile(nv_.board.nvPath("PRINTER_SETTINGS"), "\x50");  // paper width 80

  printGreeting(nv_.board, link_);

  // The greeting has set the width by now. The expected lines are rendered after the call so that
  // they use the same 80.
  EXPECT_EQ(defaultPaperWidth(), 80);
  const auto reg = identityStore().regData();
  // No cut here, since the registration blocks follow on the same paper; without an identity the
  // greeting is the last piece and is cut.
  const std::string greeting = renderLines(
      TextStyle::of(3, 0x0C),
      {std::string(ModelData::kDefaultName), cp866("ЗН 0123456789"), "05.03.2024 14:30"}, false);
  // The wide layout leaves centring to the printer.
  EXPECT_EQ(greeting.substr(0, 3), "\x1B\x61\x01");
  EXPECT_EQ(printer_.received(), kReset + test::kStatusRequest + test::kPrintPreamble + greeting +
                                     registrationHeader(*reg) + registrationFooter(*reg, true) +
                                     test::kStatusRequest);
}

TEST_F(GreetingTest, WithoutIdentityTheGreetingSaysSoAndIsCut) {
  setDefaultPaperWidth(80);  // no settings file: back to the default width

  printGreeting(nv_.board, link_);

  EXPECT_EQ(defaultPaperWidth(), 60);
  // The missing serial has a line of its own in place of the number, and no registration block is
  // printed.
  const std::string greeting =
      renderLines(TextStyle::of(3, 0x0C),
                  {std::string(ModelData::kDefaultName), cp866("НЕ УСТАНОВЛЕН ЗАВОДСКОЙ НОМЕР"),
                   "05.03.2024 14:30"},
                  true);
  EXPECT_EQ(printer_.received(),
            kReset + test::kStatusRequest + test::kPrintPreamble + greeting + test::kStatusRequest);
}

TEST_F(GreetingTest, CounterStoreWarningIsPrintedLargeAndCut) {
  printCounterStoreWarning(link_);

  const std::vector<std::string> lines = {
      cp866("ВНИМАНИЕ!"),  cp866("ИДЕТ ФОРМИРОВАНИЕ ВНУТРЕННЕГО"), cp866("ИДЕТ ФОРМИРОВАНИЕ"),
      cp866("ХРАНИЛИЩА!"), cp866("НЕ ВЫКЛЮЧАЙТЕ АППАРАТ"),         cp866("ДО ПЕЧАТИ ПРИВЕТСТВИЯ!"),
  };
  // The first line has 9 characters: (17 - 9) / 2 = 4 spaces. With 12 bytes of style commands and
  // the line feed that makes the 26 bytes compared.
  const std::string warning = renderLines(TextStyle::of(3, 0x4C), lines, true);
  // Font A in double size and bold; 17 characters a line, so the first
  // line is centred with four spaces.
  EXPECT_EQ(warning.substr(0, 26),
            std::string("\x1B\x61\x00\x1B\x33\x01\x1B\x21\x38\x1D\x42\x00", 12) + "    " +
                cp866("ВНИМАНИЕ!") + "\n");
  // Unlike the greeting, the warning sends no status query between the reset and the preamble.
  EXPECT_EQ(printer_.received(), kReset + test::kPrintPreamble + warning + test::kStatusRequest);
}

}  // namespace
}  // namespace fr
