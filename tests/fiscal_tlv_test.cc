/*
 * Checks a tag-length-value codec down to the byte. An element is a two-byte tag, a two-byte
 * length and the value, with numbers low byte first, and tag 0 stands for no element. The cases
 * build elements from numbers, amounts, text or child lists, serialise them, and parse bytes back
 * singly, from a moving view or as children.
 */
#include "fiscal/tlv.h"

#include <gtest/gtest.h>

#include "tests/support/byte_list.h"

namespace fr {
namespace {

using testing::bytes;

// A VLN drops its high zero bytes but keeps at least one byte: 123456 is 0x01E240, so 40 E2 01. An
// FVLN puts the number of decimal places in front: divisor 100 gives 02, then 150 gives 96.
TEST(Tlv, VlnAndFvlnEncodings) {
  EXPECT_EQ(encodeVln(150), bytes({0x96}));
  EXPECT_EQ(encodeVln(0), bytes({0x00}));
  EXPECT_EQ(encodeVln(0x0100), bytes({0x00, 0x01}));
  EXPECT_EQ(encodeVln(123456), bytes({0x40, 0xE2, 0x01}));
  EXPECT_EQ(encodeVln(-1), std::string(8, '\xFF'));
  TlvTag t;
  t.setFvln(1, Amount(100, 150));
  EXPECT_EQ(t.value(), bytes({0x02, 0x96}));
  t.setFvln(Amount(100, 0));
  EXPECT_EQ(t.value(), bytes({0x02, 0x00}));
  t.setVln(0);
  EXPECT_EQ(t.value(), bytes({0x00}));
}

TEST(Tlv, FixedWidthGettersNeedTheExactLength) {
  bool ok = true;
  EXPECT_EQ(TlvTag(1, bytes({7})).getU16(&ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TlvTag(1, bytes({1, 2, 3, 4})).getU16(&ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TlvTag(1, bytes({0x34, 0x12})).getU16(&ok), 0x1234);
  EXPECT_TRUE(ok);
  EXPECT_EQ(TlvTag(1, bytes({9})).getU8(&ok), 9);
  EXPECT_TRUE(ok);
  EXPECT_EQ(TlvTag(1, bytes({1, 0, 0})).getU32(&ok), 0u);
  EXPECT_FALSE(ok);
  // Eight bytes are required, but the value comes from the low four; the 1 in the upper half is
  // dropped.
  EXPECT_EQ(TlvTag(1, bytes({2, 0, 0, 0, 1, 0, 0, 0})).getU32Wide(&ok), 2u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(TlvTag(1, bytes({2, 0, 0, 0, 1, 0})).getU32Wide(&ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TlvTag(1, bytes({5, 0, 0, 0})).getU32(), 5u);  // the flag is optional
}

TEST(Tlv, VariableGettersNeverFail) {
  EXPECT_EQ(TlvTag(1, bytes({1})).getVln(), 1);
  EXPECT_EQ(TlvTag(1).getVln(), 0);
  EXPECT_EQ(TlvTag(1, std::string(8, '\xFF')).getVln(), -1);
  EXPECT_EQ(TlvTag(1, bytes({1, 0, 0, 0, 0, 0, 0, 0, 9})).getVln(), 1);  // beyond 8 ignored
  Amount a = TlvTag(1, bytes({2, 0x96})).getFvln();
  EXPECT_EQ(a.divisor(), 100u);
  EXPECT_EQ(a.raw(), 150);
  Amount empty = TlvTag(1).getFvln();
  EXPECT_EQ(empty.divisor(), 1u);
  EXPECT_EQ(empty.raw(), 0);
}

TEST(Tlv, ValidityAndSerialisation) {
  TlvTag empty(7);
  EXPECT_TRUE(empty.isValid());
  EXPECT_EQ(empty.serialize(), bytes({7, 0, 0, 0}));
  EXPECT_FALSE(TlvTag().isValid());
  EXPECT_EQ(TlvTag(0, "x").serialize(), "");
  // 65534 value bytes plus the 4-byte header make 65538; one more value byte makes the element
  // invalid.
  EXPECT_EQ(TlvTag(1, std::string(65534, 'a')).serialize().size(), 65538u);
  TlvTag tooLong(1, std::string(65535, 'a'));
  EXPECT_FALSE(tooLong.isValid());
  EXPECT_EQ(tooLong.serialize(), "");
  TlvTag parent;
  // Invalid children are left out without an error, so just tag 3 remains.
  parent.setChildren(2, {TlvTag(3, "ab"), tooLong, TlvTag(0, "z")});
  EXPECT_EQ(parent.value(), bytes({3, 0, 2, 0, 'a', 'b'}));
  // A parent that reaches 65535 bytes is itself invalid.
  parent.setChildren(2, {TlvTag(3, std::string(65531, 'a'))});
  EXPECT_EQ(parent.value().size(), 65535u);
  EXPECT_FALSE(parent.isValid());
}

TEST(Tlv, ParseAndParseNext) {
  std::string one = TlvTag(0x2B0D, "abc").serialize();
  TlvTag t;
  EXPECT_TRUE(t.parse(one));
  EXPECT_EQ(t, TlvTag(0x2B0D, "abc"));
  // parse wants the element to fill the input exactly. A failure here leaves the tag readable and
  // the value empty, whereas a failed parseNext below resets the whole element and does not move
  // the view.
  EXPECT_FALSE(t.parse(one + "x"));
  EXPECT_EQ(t.tag(), 0x2B0D);
  EXPECT_TRUE(t.value().empty());
  EXPECT_FALSE(t.parse("abc"));

  std::string buffer = one + "x";
  std::string_view view(buffer);
  EXPECT_TRUE(t.parseNext(&view));
  EXPECT_EQ(t.value(), "abc");
  EXPECT_EQ(view, "x");
  EXPECT_FALSE(t.parseNext(&view));
  EXPECT_EQ(view, "x");
  EXPECT_EQ(t, TlvTag());
  std::string truncated = one.substr(0, 5);
  std::string_view tv(truncated);
  EXPECT_FALSE(t.parseNext(&tv));
  EXPECT_EQ(tv.size(), 5u);
}

TEST(Tlv, ChildrenAndChildMap) {
  std::vector<TlvTag> kids = {TlvTag(5, "a"), TlvTag(6), TlvTag(5, "b")};
  TlvTag parent;
  parent.setChildren(1, kids);
  bool ok = false;
  EXPECT_EQ(parent.children(&ok), kids);
  EXPECT_TRUE(ok);
  TlvMap map = parent.childMap(&ok);
  EXPECT_TRUE(ok);
  // Of two children with tag 5 the map keeps the first; a missing tag yields an element with tag 0
  // that reads as zero.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(childOf(map, 5).value(), "a");
  EXPECT_EQ(childOf(map, 99).tag(), 0);
  EXPECT_EQ(childOf(map, 99).getU32(), 0u);

  // Stray bytes at the end: the complete children before them, and false.
  TlvTag stray(1, serializeAll(kids) + "\x01\x02\x03");
  // Three bytes are too few for another 4-byte header.
  EXPECT_EQ(stray.children(&ok).size(), 3u);
  EXPECT_FALSE(ok);
  // Tag-0 children are skipped; nothing valid at all reports false.
  TlvTag zeros(1, bytes({0, 0, 1, 0, 'q'}));
  EXPECT_TRUE(zeros.children(&ok).empty());
  EXPECT_FALSE(ok);
  // An empty-valued child splits back into the same element.
  TlvTag holder;
  holder.setChildren(1, {TlvTag(9)});
  EXPECT_EQ(holder.children(&ok), std::vector<TlvTag>{TlvTag(9)});
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace fr
