/*
 * Checks the table of 20 named sections: its 128-byte records in the board's SECTIONS file, the
 * entries getSection hands out, and the TLV element made from an entry. The table outlives a
 * single test, so initSectionTable must load it from the fixture's board before entries can be
 * read, and the fixture resets it afterwards. Expected values come from makeSection for entries
 * and recordOf for file bytes.
 */
#include "tables/section.h"

#include <gtest/gtest.h>

#include "tests/support/byte_list.h"
#include "tests/support/nv_board.h"

namespace fr {
namespace {

using testing::bytes;

constexpr char kSectionWord[] = "\x8E\x92\x84\x85\x8B";  // "ОТДЕЛ" in CP866

// Sets the fields directly, without the cut that setName makes, so the write test can pass a
// 200-byte name on to writeSection.
Section makeSection(uint8_t number, std::string name) {
  Section s;
  s.number = number;
  s.name = std::move(name);
  return s;
}

// Number in byte 0, name from byte 1, zeros after it. A name over 127 bytes would make the record
// longer than 128.
std::string recordOf(uint8_t number, const std::string& name) {
  std::string record(Section::kRecordSize, '\0');
  record[0] = static_cast<char>(number);
  record.replace(1, name.size(), name);
  return record;
}

class SectionTableTest : public ::testing::Test {
 protected:
  // Without this, entries loaded by one test would still answer in the next, and
  // FreshTableHasNoNames expects none before its init.
  ~SectionTableTest() override { resetSectionTable(); }

  // n counts from 1: record 3 starts at (3 - 1) * 128 = 256.
  std::string fileRecord(int n) {
    return nv_.nvFile("SECTIONS").substr((n - 1) * Section::kRecordSize, Section::kRecordSize);
  }

  testing::NvBoard nv_;
};

TEST_F(SectionTableTest, FreshTableHasNoNames) {
  Section s;
  EXPECT_FALSE(getSection(1, &s));
  ASSERT_TRUE(initSectionTable(nv_.board));
  ASSERT_EQ(nv_.nvFile("SECTIONS").size(), 2560u);
  for (int n = 1; n <= 20; ++n) {
    EXPECT_EQ(fileRecord(n), recordOf(static_cast<uint8_t>(n), ""));
    ASSERT_TRUE(getSection(n, &s));
    EXPECT_EQ(s, makeSection(static_cast<uint8_t>(n), ""));
  }
  // s still holds section 20 from the last turn of the loop.
  EXPECT_EQ(s.lineText(), std::string(kSectionWord) + "\t20");
  EXPECT_FALSE(getSection(0, &s));
  EXPECT_FALSE(getSection(21, &s));
}

TEST_F(SectionTableTest, LoadsNamesAndNumbersByPosition) {
  std::string content;
  for (int n = 1; n <= 20; ++n) content += recordOf(static_cast<uint8_t>(n), "");
  // The third record carries number 9, but its position makes it section 3, and loading leaves the
  // 9 in the file.
  content.replace(2 * Section::kRecordSize, Section::kRecordSize, recordOf(9, "BREAD"));
  // A record without a terminator: its last byte does not count.
  content.replace(4 * Section::kRecordSize, Section::kRecordSize, std::string(128, 'x'));
  testing::writeFile(nv_.board.nvPath("SECTIONS"), content);
  ASSERT_TRUE(initSectionTable(nv_.board));
  EXPECT_EQ(nv_.nvFile("SECTIONS"), content);
  Section s;
  ASSERT_TRUE(getSection(3, &s));
  EXPECT_EQ(s, makeSection(3, "BREAD"));
  EXPECT_EQ(s.lineText(), "BREAD");
  ASSERT_TRUE(getSection(5, &s));
  EXPECT_EQ(s, makeSection(5, std::string(126, 'x')));
}

TEST_F(SectionTableTest, WriteStoresTheRecordAndTheEntry) {
  ASSERT_TRUE(initSectionTable(nv_.board));
  ASSERT_TRUE(writeSection(makeSection(3, "MILK")));
  // The shorter name must also clear the old one: no byte of MILK may stay in the record.
  ASSERT_TRUE(writeSection(makeSection(3, "")));
  EXPECT_EQ(fileRecord(3), bytes({3}) + std::string(127, '\0'));
  Section s;
  ASSERT_TRUE(getSection(3, &s));
  EXPECT_EQ(s, makeSection(3, ""));

  ASSERT_TRUE(writeSection(makeSection(4, std::string(200, 'm'))));
  EXPECT_EQ(fileRecord(4), recordOf(4, std::string(126, 'm')));
  ASSERT_TRUE(getSection(4, &s));
  EXPECT_EQ(s.name, std::string(126, 'm'));
}

TEST_F(SectionTableTest, FailedWriteLeavesTheEntryAlone) {
  ASSERT_TRUE(initSectionTable(nv_.board));
  ASSERT_TRUE(writeSection(makeSection(2, "MEAT")));
  ASSERT_TRUE(nv_.board.remove(nv_.board.nvPath("SECTIONS")));
  EXPECT_FALSE(writeSection(makeSection(2, "FISH")));
  Section s;
  ASSERT_TRUE(getSection(2, &s));
  EXPECT_EQ(s.name, "MEAT");
  EXPECT_FALSE(writeSection(makeSection(0, "X")));
  EXPECT_FALSE(writeSection(makeSection(21, "X")));
}

TEST_F(SectionTableTest, ShortFileLoadsTheWholeRecordsItHas) {
  // 128 + 3 bytes: the init reports failure but keeps record 1, and the partial record 2 gives an
  // unnamed entry.
  testing::writeFile(nv_.board.nvPath("SECTIONS"), recordOf(1, "ONE") + "\x02TW");
  EXPECT_FALSE(initSectionTable(nv_.board));
  Section s;
  ASSERT_TRUE(getSection(1, &s));
  EXPECT_EQ(s.name, "ONE");
  ASSERT_TRUE(getSection(2, &s));
  EXPECT_EQ(s, makeSection(2, ""));
}

TEST(SectionRecord, SetNameKeeps126Bytes) {
  Section s;
  s.setName(std::string(200, 'a'));
  EXPECT_EQ(s.name, std::string(126, 'a'));
}

TEST(SectionTlv, Form) {
  struct Case {
    Section section;
    std::string wire;
  };
  for (const Case& k : {
           // Tag and length are two bytes each, low byte first: 0x2C24 is 11300, and its length 10
           // is two children of 4 + 1 bytes.
           Case{makeSection(5, "A"), bytes({0x24, 0x2C, 0x0A, 0x00, 0x25, 0x2C, 0x01, 0x00, 0x05,
                                            0x26, 0x2C, 0x01, 0x00, 0x41})},
           Case{makeSection(5, ""), bytes({0x24, 0x2C, 0x05, 0x00, 0x25, 0x2C, 0x01, 0x00, 0x05})},
           Case{makeSection(0, "A"), ""},
           Case{makeSection(21, "A"), ""},
       }) {
    TlvTag element = k.section.toTlv();
    EXPECT_EQ(element.serialize(), k.wire) << "section " << int(k.section.number);
    if (k.wire.empty()) {
      EXPECT_EQ(element.tag(), 0);
      continue;
    }
    // The old name shows that an element without a name child clears the field.
    Section back = makeSection(9, "OLD");
    EXPECT_TRUE(back.fromTlv(element));
    EXPECT_EQ(back, k.section);
  }
}

TEST(SectionTlv, FromTlvNeedsTheSectionTagAndNumber) {
  Section s = makeSection(7, "KEEP");
  TlvTag other;
  other.setChildren(11301, {TlvTag(11301, bytes({5}))});
  EXPECT_FALSE(s.fromTlv(other));
  EXPECT_EQ(s, makeSection(7, "KEEP"));

  TlvTag nameOnly;
  nameOnly.setChildren(11300, {TlvTag(11302, "A")});
  // A false result does not mean an untouched entry: with the right outer tag, the number becomes
  // 0 and the name is taken.
  EXPECT_FALSE(s.fromTlv(nameOnly));
  EXPECT_EQ(s, makeSection(0, "A"));

  TlvTag otherTags;
  otherTags.setChildren(11300, {TlvTag(11301, bytes({4})), TlvTag(1, "x")});
  EXPECT_TRUE(s.fromTlv(otherTags));
  EXPECT_EQ(s, makeSection(4, ""));
}

}  // namespace
}  // namespace fr
