/*
 * Checks two print blocks built from registration data: a header with centred texts and a footer
 * that pairs labels with right-aligned numbers and can end with a feed and cut. Each test starts
 * from the same sealed registration and the default paper width. Both blocks come out empty when
 * the registration is not valid.
 */
#include "documents/registration_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "printing/cp866.h"
#include "printing/render.h"
#include "printing/text_style.h"

namespace fr {
namespace {

// Left alignment, line spacing 1, font B, reverse off.
const std::string kSmallFontPreamble("\x1B\x61\x00\x1B\x33\x01\x1B\x21\x01\x1D\x42\x00", 12);

RegData registration() {
  RegData reg;
  reg.setRegistrationNumber("000000000101234");
  reg.setTaxpayerNumber("7700000000");
  reg.setRegistrationText(0, cp866("ООО ЛУЧ"));
  reg.setRegistrationText(1, cp866("г. Москва"));
  reg.setRegistrationText(2, "AB");
  reg.setRegistrationTime(1700000000);
  EXPECT_TRUE(reg.seal("0123456789", "0123456789ABCDEF"));
  return reg;
}

class RegistrationBlocksTest : public ::testing::Test {
 protected:
  // The paper width outlives a test, and the space counts expected below hold only at the default,
  // so it is reset on both sides.
  void SetUp() override { resetDefaultPaperWidth(); }
  void TearDown() override { resetDefaultPaperWidth(); }
};

TEST_F(RegistrationBlocksTest, HeaderCentresTheThreeTextsInOrder) {
  // 44 characters a line: the texts are centred with spaces.
  EXPECT_EQ(registrationHeader(registration()),
            kSmallFontPreamble + std::string(18, ' ') + cp866("ООО ЛУЧ") + "\n" +
                std::string(17, ' ') + cp866("г. Москва") + "\n" + std::string(21, ' ') + "AB\n");
}

TEST_F(RegistrationBlocksTest, FooterPushesTheNumbersToTheRightMargin) {
  // Each line fills 44 characters: 3 + 31 + 10 for the first, 2 + 27 + 15 for the second.
  const std::string lines = cp866("ИНН") + std::string(31, ' ') + "7700000000\n" + cp866("ФН") +
                            std::string(27, ' ') + "000000000101234\n";
  EXPECT_EQ(registrationFooter(registration(), false), kSmallFontPreamble + lines);
  EXPECT_EQ(registrationFooter(registration(), true),
            kSmallFontPreamble + lines + std::string(kFeedAndCut));
}

TEST_F(RegistrationBlocksTest, BothAreEmptyWithoutAValidRegistration) {
  RegData unsealed = registration();
  // Clearing the time after a successful seal is enough to make the registration invalid.
  unsealed.setRegistrationTime(0);
  for (const RegData& reg : {RegData(), unsealed}) {
    EXPECT_EQ(registrationHeader(reg), "");
    EXPECT_EQ(registrationFooter(reg, true), "");
  }
}

}  // namespace
}  // namespace fr
