// What the three reference-table records share: one fixed size, a number in
// 1..20, and a NUL-terminated name whose field's last byte never counts.
#include <gtest/gtest.h>

#include "tables/cashier.h"
#include "tables/discount.h"
#include "tables/section.h"

namespace fr {
namespace {

template <class Record>
class TableRecordTest : public ::testing::Test {};

using Records = ::testing::Types<Cashier, Discount, Section>;
TYPED_TEST_SUITE(TableRecordTest, Records);

TYPED_TEST(TableRecordTest, FromRecordNeedsTheSizeAndANumberInRange) {
  constexpr size_t kSize = TypeParam::kRecordSize;
  struct Case {
    size_t size;
    uint8_t number;
    bool result;
  };
  for (const Case& k : {Case{kSize - 1, 5, false}, Case{kSize + 1, 5, false}, Case{kSize, 0, false},
                        Case{kSize, 21, false}, Case{kSize, 1, true}, Case{kSize, 20, true}}) {
    // A record without any terminator in its name field.
    std::string bytes(k.size, 'x');
    bytes[0] = static_cast<char>(k.number);
    TypeParam entry;
    EXPECT_EQ(entry.fromRecord(bytes), k.result) << k.size << " bytes, number " << int(k.number);
    if (k.size == kSize) {
      EXPECT_EQ(entry.number, k.number);
      EXPECT_EQ(entry.name, std::string(TypeParam::kMaxName, 'x'));
    }
  }
}

}  // namespace
}  // namespace fr
