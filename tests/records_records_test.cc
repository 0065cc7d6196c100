/*
 * Checks the fixed binary layout of the document descriptor and the counter records. Each test
 * fills a record through its setters, compares the bytes with little-endian fields at literal
 * offsets, then reads the bytes back and expects an equal record. The offsets are written as
 * numbers and not taken from the code under test, so a field that moves is noticed. The gross
 * counters follow the full ones but drop the cash in the drawer and the tax sums, which shortens
 * both header and blocks.
 */
#include <gtest/gtest.h>

#include "fiscal/bytes.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"

namespace fr {
namespace {

// One expected little-endian field of a record's bytes.
struct Field {
  size_t offset;
  int width;
  uint64_t value;
};

void expectFields(const std::string& bytes, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    SCOPED_TRACE("offset " + std::to_string(f.offset));
    // Stops at a field that would run past the end, before its bytes are read. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_LE(f.offset + f.width, bytes.size());
    uint64_t v = 0;
    // Starts at the highest byte, so 01 02 03 04 in the record becomes 0x04030201.
    for (int i = f.width - 1; i >= 0; --i) v = (v << 8) | byteAt(bytes, f.offset + i);
    EXPECT_EQ(v, f.value);
  }
}

TEST(DocDescriptor, FieldsLieAtTheirOffsets) {
  // The bytes of the multi-byte values count upwards through the record, so a swapped byte order
  // or two exchanged fields give a wrong value.
  DocDescriptor d;
  d.setType(3);
  d.setNumber(0x04030201);
  d.setDateTime(0x08070605);
  d.setShiftNumber(0x0A09);
  d.setFiscalSign(0x0E0D0C0B);
  d.setCashier(0x0F);
  d.setBodyLength(0x1110);
  d.setBodyOffset(0x1918171615141312);
  d.setBodyCrc(0x1B1A);
  d.setRegDocNumber(0x1F1E1D1C);
  d.setDescriptorCrc(0x2726);
  const std::string& b = d.toBytes();
  ASSERT_EQ(b.size(), 64u);
  expectFields(b, {{0, 1, 3},
                   {1, 4, 0x04030201},
                   {5, 4, 0x08070605},
                   {9, 2, 0x0A09},
                   {11, 4, 0x0E0D0C0B},
                   {15, 1, 0x0F},
                   {16, 2, 0x1110},
                   {18, 8, 0x1918171615141312},
                   {26, 2, 0x1B1A},
                   {28, 4, 0x1F1E1D1C},
                   {38, 2, 0x2726}});
  // Bytes 32 to 37 and 40 to 63 belong to no setter used here and stay zero.
  EXPECT_EQ(b.substr(32, 6), std::string(6, '\0'));
  EXPECT_EQ(b.substr(40), std::string(24, '\0'));

  DocDescriptor back;
  ASSERT_TRUE(back.fromBytes(b));
  EXPECT_EQ(back, d);
  EXPECT_EQ(back.bodyOffset(), 0x1918171615141312u);
  EXPECT_EQ(back.regDocNumber(), 0x1F1E1D1Cu);
}

TEST(DocDescriptor, FromBytesTakesExactly64BytesAndKeepsReservedBytes) {
  DocDescriptor d;
  EXPECT_FALSE(d.fromBytes(std::string(63, '\x01')));
  EXPECT_FALSE(d.fromBytes(std::string(65, '\x01')));
  // A refused input leaves the record as it was.
  EXPECT_EQ(d, DocDescriptor());
  std::string stored(64, '\0');
  // Byte 50 lies in the unused tail; it must survive reading and writing unchanged.
  stored[50] = '\x5A';
  ASSERT_TRUE(d.fromBytes(stored));
  EXPECT_EQ(d.toBytes(), stored);
}

TEST(DocDescriptor, EmptyMeansNoNumberShiftBodyLengthOrOffset) {
  DocDescriptor d;
  EXPECT_TRUE(d.isEmpty());
  d.setType(7);
  d.setDateTime(1700000000);
  d.setFiscalSign(5);
  // Type, date and fiscal sign do not count, so a descriptor can carry them and still be empty.
  EXPECT_TRUE(d.isEmpty());
  using Setter = void (*)(DocDescriptor*);
  // The unary plus turns each lambda into a plain function pointer; without it the list would hold
  // four different types and would not compile. The offset 1ull << 40 has its low 32 bits zero, so
  // the check has to look at the full 64-bit value.
  for (Setter set :
       {+[](DocDescriptor* x) { x->setNumber(1); }, +[](DocDescriptor* x) { x->setShiftNumber(1); },
        +[](DocDescriptor* x) { x->setBodyLength(1); },
        +[](DocDescriptor* x) { x->setBodyOffset(1ull << 40); }}) {
    // A fresh descriptor each time, so that a single field alone decides the result.
    DocDescriptor e;
    set(&e);
    EXPECT_FALSE(e.isEmpty());
  }
}

// Counters with a different value in every field.
Counters sampleCounters() {
  Counters c;
  c.setShiftNumber(0x0102);
  c.setDepositsCount(0x0304);
  c.setWithdrawalsCount(0x0506);
  c.setDepositsSum(0x1112131415161718);
  c.setWithdrawalsSum(0x2122232425262728);
  c.setReceiptsCount(0x31323334);
  c.setCashInDrawer(0x4142434445464748);
  for (int t = 0; t < kOperationTypes; ++t) {
    OperationCounters& b = c.block(t);
    // Puts the block number plus one in the upper half, so the same field differs between blocks:
    // the total is 0x100000001 in block 0 and 0x200000001 in block 1.
    uint64_t base = static_cast<uint64_t>(t + 1) << 32;
    b.setCount(0x100 + t);
    b.setTotal(base + 1);
    b.setCash(base + 2);
    b.setNonCash(base + 3);
    for (int i = 0; i < kReservedSums; ++i) b.setReserved(i, base + 4 + i);
    // Tax codes start at 1, unlike the reserved sums, which start at 0.
    for (int code = 1; code <= kTaxCodes; ++code) b.setTax(code, base + 10 + code);
  }
  return c;
}

TEST(Counters, FieldsLieAtTheirOffsets) {
  Counters c = sampleCounters();
  std::string b = c.toBytes();
  // A 34-byte header and four blocks of 93 bytes: 34 + 372 = 406.
  ASSERT_EQ(b.size(), 406u);
  expectFields(b, {{0, 2, 0x0102},
                   {2, 2, 0x0304},
                   {4, 2, 0x0506},
                   {6, 8, 0x1112131415161718},
                   {14, 8, 0x2122232425262728},
                   {22, 4, 0x31323334},
                   {26, 8, 0x4142434445464748}});
  for (int t = 0; t < kOperationTypes; ++t) {
    SCOPED_TRACE("block " + std::to_string(t));
    // Within a block come the type byte, a 4-byte count, then 8-byte sums: total, cash, non-cash,
    // three reserved and the taxes.
    size_t at = 34 + 93 * t;
    uint64_t base = static_cast<uint64_t>(t + 1) << 32;
    expectFields(b, {{at, 1, static_cast<uint64_t>(t)},
                     {at + 1, 4, 0x100u + t},
                     {at + 5, 8, base + 1},
                     {at + 13, 8, base + 2},
                     {at + 21, 8, base + 3},
                     {at + 29, 8, base + 4},
                     {at + 37, 8, base + 5},
                     {at + 45, 8, base + 6}});
    for (int code = 1; code <= kTaxCodes; ++code) {
      // Code 1 lies at 53, right behind the last reserved sum at 45.
      expectFields(b, {{at + 45 + 8 * code, 8, base + 10 + code}});
    }
  }
  Counters back;
  ASSERT_TRUE(back.fromBytes(b));
  EXPECT_EQ(back, c);
  // One byte short is refused.
  EXPECT_FALSE(back.fromBytes(b.substr(1)));
}

// A block's type always equals its index. Writing ignores a type set by hand, and reading ignores
// the one stored, so a wrong type byte cannot survive a pass in either direction.
TEST(Counters, BlockTypeBytesAreForcedOnEveryPass) {
  Counters c = sampleCounters();
  c.block(2).setType(7);
  std::string b = c.toBytes();
  // The type byte is the first of each block, hence steps of 93 from 34.
  expectFields(b, {{34, 1, 0}, {127, 1, 1}, {220, 1, 2}, {313, 1, 3}});

  for (size_t at : {34, 127, 220, 313}) b[at] = '\x09';
  Counters back;
  ASSERT_TRUE(back.fromBytes(b));
  for (int t = 0; t < kOperationTypes; ++t) EXPECT_EQ(back.block(t).type(), t);

  GrossCounters g;
  g.block(0).setType(5);
  std::string gb = g.toBytes();
  // Gross blocks are 53 bytes long and start at 26, giving 26, 79, 132 and 185.
  expectFields(gb, {{26, 1, 0}, {79, 1, 1}, {132, 1, 2}, {185, 1, 3}});
  for (size_t at : {26, 79, 132, 185}) gb[at] = '\x09';
  GrossCounters gback;
  ASSERT_TRUE(gback.fromBytes(gb));
  for (int t = 0; t < kOperationTypes; ++t) EXPECT_EQ(gback.block(t).type(), t);
}

TEST(GrossCounters, FieldsLieAtTheirOffsets) {
  GrossCounters g;
  g.setShiftNumber(9);
  g.setDepositsCount(2);
  g.setWithdrawalsCount(3);
  g.setDepositsSum(400);
  g.setWithdrawalsSum(500);
  g.setReceiptsCount(600);
  for (int t = 0; t < kOperationTypes; ++t) {
    GrossOperationCounters& b = g.block(t);
    b.setCount(10 + t);
    b.setTotal(1000 + t);
    b.setCash(2000 + t);
    b.setNonCash(3000 + t);
    // Only the last reserved sum is set, so the two before it must read as zero.
    b.setReserved(2, 4000 + t);
  }
  std::string b = g.toBytes();
  // A 26-byte header and four blocks of 53 bytes: 26 + 212 = 238.
  ASSERT_EQ(b.size(), 238u);
  expectFields(b, {{0, 2, 9}, {2, 2, 2}, {4, 2, 3}, {6, 8, 400}, {14, 8, 500}, {22, 4, 600}});
  for (int t = 0; t < kOperationTypes; ++t) {
    size_t at = 26 + 53 * t;
    expectFields(b, {{at + 1, 4, 10u + t},
                     {at + 5, 8, 1000u + t},
                     {at + 13, 8, 2000u + t},
                     {at + 21, 8, 3000u + t},
                     {at + 29, 8, 0},
                     {at + 37, 8, 0},
                     {at + 45, 8, 4000u + t}});
  }
  GrossCounters back;
  ASSERT_TRUE(back.fromBytes(b));
  EXPECT_EQ(back, g);
}

// Section n lies at 8 * (n - 1), so section 20 is at 152 and the record ends at 160. Setting a
// section outside 1 to 20 changes nothing, and reading section 21 gives 0.
TEST(SectionCounters, SectionsOneToTwentyInOrder) {
  SectionCounters s;
  s.setSum(1, 11);
  s.setSum(20, 2020);
  s.setSum(0, 99);   // no such section
  s.setSum(21, 99);  // no such section
  std::string b = s.toBytes();
  ASSERT_EQ(b.size(), 160u);
  expectFields(b, {{0, 8, 11}, {8, 8, 0}, {152, 8, 2020}});
  SectionCounters back;
  ASSERT_TRUE(back.fromBytes(b));
  EXPECT_EQ(back.sum(20), 2020u);
  EXPECT_EQ(back.sum(21), 0u);
  EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace fr
