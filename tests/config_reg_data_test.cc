/*
 * Checks the 968-byte registration record: its raw bytes, the texts and TLV elements read from its
 * fields, its seal, validity and equality. The seal is a CRC-32 over the registration number, the
 * taxpayer number, the model's serial and the device key, so it depends on the rule by which the
 * texts are cut from their fields. verify() wants a valid record as well as a matching seal, and
 * equality passes over some of the fields.
 */
#include "config/reg_data.h"

#include <gtest/gtest.h>

namespace fr {
namespace {

const std::string kKey = "0123456789ABCDEF";
const std::string kSerial = "0123456789";

// A complete record, not yet sealed. Both numbers fill their fields (16 and 12 digits), which
// brings the extra zero byte into their texts.
RegData registered() {
  RegData r;
  r.setRegistrationNumber("0000000001234567");
  r.setTaxpayerNumber("771234567890");
  r.setRegistrationText(0, "FIRST");
  r.setRegistrationText(1, "SECOND");
  r.setRegistrationText(2, "THIRD");
  r.setRegistrationTime(0x5F5E1000);
  r.setArchiveId(0x01020304);
  r.setTaxRate(0, TaxRate(0x87D0, "VAT"));
  return r;
}

TEST(RegData, DefaultRecord) {
  RegData r;
  std::string expected(968, '\0');
  // Five tax slots of 32 bytes start at 796. A slot opens with its rate word, low byte first, so
  // 0xC000 shows as 0xC0 in the second byte; for slot 2 that is byte 861.
  for (size_t i = 0; i < 5; ++i) expected[796 + 32 * i + 1] = '\xC0';
  EXPECT_EQ(r.bytes(), expected);
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(r.taxRate(2).rateWord(), 0xC000);
  EXPECT_FALSE(RegData::fromBytes(std::string(967, '\0')).has_value());
}

TEST(RegData, TextRule) {
  RegData r = registered();
  // A full field gives all its bytes and one zero byte.
  EXPECT_EQ(r.registrationNumberText(), std::string("0000000001234567\0", 17));
  EXPECT_EQ(r.taxpayerNumberText(), std::string("771234567890\0", 13));
  EXPECT_EQ(r.registrationText(1), "SECOND");
  // The record has three texts, so index 3 is past the end and gives an empty one.
  EXPECT_EQ(r.registrationText(3), "");
  r.setRegistrationNumber("0000000001");
  EXPECT_EQ(r.registrationNumberText(), "0000000001");
  // Cut to the 256 bytes of the field; the text then has 257 with the zero byte.
  r.setRegistrationText(2, std::string(300, 'T'));
  EXPECT_EQ(r.registrationText(2), std::string(256, 'T') + '\0');
  EXPECT_EQ(r.bytes().substr(540 + 256, 2), "\xD0\x87");  // the tax slot after it is intact
}

TEST(RegData, ElementsOfTheFields) {
  RegData r = registered();
  struct Case {
    uint16_t tag;
    std::string value;
  };
  // The elements carry the texts by the same rule, hence length 17 for a 16-digit number. Times
  // and ids go low byte first: 0x5F5E1000 gives 00 10 5E 5F. Tag 13105 is tax slot 0 and 13109 the
  // last one, slot 4.
  const Case cases[] = {
      {11037, std::string("0000000001234567\0", 17)},
      {11018, std::string("771234567890\0", 13)},
      {11048, "FIRST"},
      {11187, "SECOND"},
      {11009, "THIRD"},
      {11012, std::string("\x00\x10\x5E\x5F", 4)},
      {11041, "\x04\x03\x02\x01"},
      {13105, TaxRate(0x87D0, "VAT").toTlv(0).value()},
      {13109, TaxRate().toTlv(4).value()},
  };
  for (const Case& c : cases) {
    TlvTag t = r.tlvFor(c.tag);
    EXPECT_EQ(t.tag(), c.tag);
    EXPECT_EQ(t.value(), c.value) << c.tag;
  }
  EXPECT_EQ(r.tlvFor(11037).length(), 17);
  // A tag without a field gives an element with tag 0 instead of an error.
  EXPECT_EQ(r.tlvFor(13110).tag(), 0);
  EXPECT_EQ(r.tlvFor(1).tag(), 0);
}

TEST(RegData, SealVerifyAndValidity) {
  RegData r = registered();
  ASSERT_TRUE(r.seal(kSerial, kKey));
  // zlib.crc32(b"0000000001234567\0" + b"771234567890\0" + b"0123456789" + key)
  EXPECT_EQ(r.sealValue(), 0x87DAF5BBu);
  EXPECT_TRUE(r.verify(kSerial, kKey));
  EXPECT_FALSE(r.verify("0123456788", kKey));

  // Numbers shorter than their fields enter the checksum without a zero byte: 10 + 10 + 10 + 16 =
  // 46 bytes, against 17 + 13 + 10 + 16 = 56 above.
  RegData shortNumbers = registered();
  shortNumbers.setRegistrationNumber("0000000001");
  shortNumbers.setTaxpayerNumber("7712345678");
  ASSERT_TRUE(shortNumbers.seal(kSerial, kKey));
  EXPECT_EQ(shortNumbers.sealValue(), 0x8CCB6CF7u);  // zlib.crc32(b"0000000001" b"7712345678" ...)

  // A matching seal does not make an invalid record verify.
  RegData unregistered = r;
  // The time is not part of the checksum, so the seal still matches and the refusal comes from
  // validity alone.
  unregistered.setRegistrationTime(0);
  EXPECT_FALSE(unregistered.isValid());
  EXPECT_FALSE(unregistered.verify(kSerial, kKey));
  unregistered.setRegistrationTime(0x80000000);  // negative as a signed time
  EXPECT_FALSE(unregistered.isValid());

  // Each of the three texts is required; every round starts from the intact record.
  for (size_t i = 0; i < 3; ++i) {
    RegData noText = r;
    noText.setRegistrationText(i, "");
    EXPECT_FALSE(noText.isValid()) << i;
  }
  RegData noTaxpayer = r;
  noTaxpayer.setTaxpayerNumber("");
  EXPECT_FALSE(noTaxpayer.isValid());
}

TEST(RegData, EqualityLeavesOutTaxRatesAndArchiveId) {
  RegData a = registered();
  RegData b = a;
  b.setArchiveId(7);
  b.setTaxRate(1, TaxRate(0x83E8, "B"));
  EXPECT_EQ(a, b);
  b.setRegistrationTime(a.registrationTime() + 1);
  EXPECT_FALSE(a == b);
  // Brings the time back in line, so that the text alone makes the difference.
  b = a;
  b.setRegistrationText(2, "OTHER");
  EXPECT_FALSE(a == b);
  EXPECT_EQ(RegData::fromBytes(a.bytes()), a);
}

}  // namespace
}  // namespace fr
