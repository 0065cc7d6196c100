/*
 * Checks the 48-byte model record: the model code at 0, the serial at 2, the name at 12 and the
 * seal at 44, both numbers with the low byte first. seal() stores a CRC-32 over the code as
 * decimal text, the serial and the key, and verify() compares against it. isValid() takes no key
 * and looks at the fields alone, so a record changed after sealing stays valid but no longer
 * verifies until it is sealed again.
 */
#include "config/model_data.h"

#include <gtest/gtest.h>

namespace fr {
namespace {

const std::string kKey = "0123456789ABCDEF";

TEST(ModelData, DefaultRecord) {
  ModelData m;
  const std::string& b = m.bytes();
  ASSERT_EQ(b.size(), 48u);
  // 0x13 + 0x82 * 256 = 33299, the model code expected below.
  EXPECT_EQ(b.substr(0, 2), "\x13\x82");
  EXPECT_EQ(b.substr(2, 10), std::string(10, '\0'));
  // "ТЕРНА-5-К" in CP866 (iconv -f UTF-8 -t CP866), zero-filled.
  EXPECT_EQ(b.substr(12, 32), std::string("\x92\x85\x90\x8D\x80-5-\x8A") + std::string(23, '\0'));
  EXPECT_EQ(b.substr(44), std::string(4, '\0'));
  // The host gets the record without its last four bytes, the seal.
  EXPECT_EQ(m.hostBytes(), b.substr(0, 44));
  EXPECT_EQ(m.modelCode(), 33299);
  EXPECT_EQ(m.serialText(), "");
  EXPECT_FALSE(m.isValid());
}

TEST(ModelData, SealAndVerify) {
  ModelData m;
  m.setSerial("0123456789");
  ASSERT_TRUE(m.seal(kKey));
  // zlib.crc32(b"33299" + b"0123456789" + b"0123456789ABCDEF")
  EXPECT_EQ(m.sealValue(), 0x9F99BF6Cu);
  EXPECT_EQ(m.bytes().substr(44), "\x6C\xBF\x99\x9F");
  EXPECT_TRUE(m.verify(kKey));
  EXPECT_FALSE(m.verify("0123456789ABCDEE"));

  m.setSerial("0123456788");  // not resealed
  // For validity the seal must merely be neither 0 nor 0xFFFFFFFF; whether it fits the serial is
  // left to verify().
  EXPECT_TRUE(m.isValid());
  EXPECT_FALSE(m.verify(kKey));
  ASSERT_TRUE(m.seal(kKey));
  EXPECT_EQ(m.sealValue(), 0x183F742Fu);  // zlib.crc32(b"332990123456788" + key)
}

TEST(ModelData, Validity) {
  ModelData sealed;
  sealed.setSerial("0123456789");
  ASSERT_TRUE(sealed.seal(kKey));
  std::string good = sealed.bytes();
  struct Case {
    size_t offset;
    std::string patch;
  };
  const Case invalid[] = {
      {0, std::string("\x00\x00", 2)},           // model code 0
      {2, std::string("\x00", 1)},               // empty serial
      {5, "A"},                                  // a serial that is not all digits
      {12, std::string("\x00", 1)},              // empty name
      {44, std::string("\x00\x00\x00\x00", 4)},  // seal 0
      {44, "\xFF\xFF\xFF\xFF"},                  // erased seal
  };
  // Each patch goes onto a fresh copy of the valid record, so one defect alone must make it
  // invalid. Offset 5, for example, is the fourth digit of the serial.
  for (const Case& c : invalid) {
    std::string b = good;
    b.replace(c.offset, c.patch.size(), c.patch);
    EXPECT_FALSE(ModelData::fromBytes(b)->isValid()) << "patch at " << c.offset;
  }
  std::string shortSerial = good;
  // Offset 7 is the sixth digit: zeroing five bytes from there leaves "01234". The seal no longer
  // fits, which isValid() does not notice.
  shortSerial.replace(7, 5, std::string(5, '\0'));  // "01234" is still all digits
  EXPECT_TRUE(ModelData::fromBytes(shortSerial)->isValid());
  EXPECT_FALSE(ModelData::fromBytes(good.substr(1)).has_value());
}

TEST(ModelData, EqualityComparesTextsNotPadding) {
  ModelData a;
  // Both serials read as "01", since the text ends at the zero byte. The literal is split because
  // "\05" would be a single octal escape.
  a.setSerial(
      std::string("01\0"
                  "5",
                  4));
  ModelData b;
  b.setSerial(
      std::string("01\0"
                  "7",
                  4));
  EXPECT_EQ(a, b);
  b.setName("OTHER");
  EXPECT_FALSE(a == b);
  // Undoes the change of name, so that the seal is the only difference left.
  b = a;
  b.seal(kKey);
  EXPECT_FALSE(a == b);
}

TEST(ModelData, SettersFillZeroFilledFields) {
  ModelData m;
  m.setSerial("012345678901234");  // longer than the field
  EXPECT_EQ(m.serialText(), "0123456789");
  m.setName(std::string(40, 'N'));
  EXPECT_EQ(m.nameText(), std::string(32, 'N'));
  // The field still holds 32 letters; a shorter text must clear the rest and not just overwrite
  // the start.
  m.setName("AB");
  EXPECT_EQ(m.bytes().substr(12, 32), "AB" + std::string(30, '\0'));
  m.setModelCode(0x0102);
  EXPECT_EQ(m.bytes().substr(0, 2), "\x02\x01");
}

}  // namespace
}  // namespace fr
