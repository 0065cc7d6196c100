#include "tables/item_attachment.h"

#include <gtest/gtest.h>

#include "tests/support/byte_list.h"

namespace fr {
namespace {

using testing::bytes;

TEST(ItemAttachment, Validity) {
  EXPECT_FALSE(ItemAttachment().isValid());
  EXPECT_FALSE(ItemAttachment(-1, "text").isValid());
  EXPECT_FALSE(ItemAttachment(0, "").isValid());
  EXPECT_TRUE(ItemAttachment(0, "text").isValid());
  EXPECT_EQ(ItemAttachment(0, std::string(300, 'x')).text, std::string(256, 'x'));
}

TEST(ItemAttachment, ElementIsByteExactAndReadsBack) {
  ItemAttachment a(3, "AB");
  TlvTag element = a.toTlv();
  EXPECT_EQ(element.serialize(), bytes({0x56, 0x2F, 0x0B, 0x00, 0x57, 0x2F, 0x01, 0x00, 0x03, 0x58,
                                        0x2F, 0x02, 0x00, 0x41, 0x42}));
  ItemAttachment back;
  EXPECT_TRUE(back.fromTlv(element));
  EXPECT_EQ(back, a);
}

TEST(ItemAttachment, FromTlvDefaultsAndRefusals) {
  ItemAttachment a;
  // Text only: the index reads as 0.
  EXPECT_TRUE(a.fromTlv(TlvTag(12118, bytes({0x58, 0x2F, 0x01, 0x00, 0x41}))));
  EXPECT_EQ(a, ItemAttachment(0, "A"));
  // Index only: no text, not valid.
  EXPECT_FALSE(a.fromTlv(TlvTag(12118, bytes({0x57, 0x2F, 0x01, 0x00, 0x05}))));
  EXPECT_EQ(a.index, 5);
  EXPECT_EQ(a.text, "");
  // Another tag is not an attachment and changes nothing.
  ItemAttachment b(2, "B");
  EXPECT_FALSE(b.fromTlv(TlvTag(12119, bytes({0x58, 0x2F, 0x01, 0x00, 0x41}))));
  EXPECT_EQ(b, ItemAttachment(2, "B"));
}

TEST(ItemAttachment, PrintsOneOrdinaryLineWithoutCut) {
  // Narrow layout, font B, left alignment; the text and a line feed.
  EXPECT_EQ(ItemAttachment(0, "thanks").print(),
            std::string("\x1B\x61\x00\x1B\x33\x01\x1B\x21\x01\x1D\x42\x00", 12) + "thanks\n");
}

}  // namespace
}  // namespace fr
