#include "fiscal/crc.h"

#include <gtest/gtest.h>

namespace fr {
namespace {

TEST(Crc, CheckValues) {
  EXPECT_EQ(crc16("123456789"), 0x29B1);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc16(""), 0xFFFF);
  EXPECT_EQ(crc32(""), 0u);
}

TEST(Crc, Crc16ContinuesAcrossPieces) {
  EXPECT_EQ(crc16Update(crc16("1234"), "56789"), crc16("123456789"));
}

TEST(Crc, InitialAnswerFrameCrc) {
  // LEN 05 00 and the body of answer 17 with id 0: the frame ends 62 26.
  const std::string covered("\x05\x00\x11\x00\x00\x00\x00", 7);
  EXPECT_EQ(crc16(covered), 0x2662);
}

}  // namespace
}  // namespace fr
