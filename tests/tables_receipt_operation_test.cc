/*
 * Checks one receipt item from its arithmetic through validation, wire form and printout. Price
 * times quantity gives the sum, the discount is taken off to give the cost, and the tax is worked
 * out from that cost; the element and the printed lines both carry these results. Most tests start
 * from the same bread item and change a field or two, so the expected numbers trace back to 12.50
 * x 2 = 25.00. Rounding mode and layout come from saved settings rather than arguments, so they
 * have to be saved before the item is asked for anything.
 */
#include "tables/receipt_operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "config/settings.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "tests/support/byte_list.h"
#include "tests/support/nv_board.h"

namespace fr {
namespace {

using testing::bytes;

// Narrow layout, font B, left-aligned: the preamble of every item printout.
const std::string kPreamble("\x1B\x61\x00\x1B\x33\x01\x1B\x21\x01\x1D\x42\x00", 12);

constexpr uint16_t kIncluded = 0x4000;  // kind 1: tax included in the price
constexpr uint16_t kNoTax = 0x0000;

// One element in wire form, built by hand so the expectations do not lean
// on the element code.
std::string el(uint16_t tag, const std::string& value) {
  // Tag and length are two bytes each, low byte first, followed by the value. Passing joined el()
  // results as the value builds a nested element.
  std::string out;
  out.push_back(static_cast<char>(tag & 0xFF));
  out.push_back(static_cast<char>(tag >> 8));
  out.push_back(static_cast<char>(value.size() & 0xFF));
  out.push_back(static_cast<char>(value.size() >> 8));
  return out + value;
}

// The tags of an item element's children, in order.
std::vector<uint16_t> childTags(const std::string& serialized) {
  TlvTag element;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void; after a failed
  // parse the returned list simply won't match.
  EXPECT_TRUE(element.parse(serialized));
  EXPECT_EQ(element.tag(), ReceiptOperation::kTagItem);
  std::vector<uint16_t> tags;
  for (const TlvTag& child : element.children()) tags.push_back(child.tag());
  return tags;
}

// What the item printout must be: these lines in the ordinary item style.
std::string printed(std::initializer_list<std::string> lines) {
  // The expectation goes through PrintForm too, so tests using this check texts, tabs and line
  // breaks, while the exact bytes are pinned in ShortLayoutOfBread.
  PrintForm form;
  form.setStyle(TextStyle::of(1, 0x01));
  for (const std::string& line : lines) form.addText(line);
  return form.render(false);
}

Discount makeDiscount(uint8_t number, int32_t kind, int64_t value, std::string name = "") {
  Discount d;
  d.number = number;
  d.kind = kind;
  d.value = value;
  d.name = std::move(name);
  return d;
}

class ReceiptOperationTest : public ::testing::Test {
 protected:
  // The item methods take no board, so the shared settings store has to be bound first. Members
  // are built before this body runs, so nv_ is ready; the reset in the destructor runs before nv_
  // is destroyed, so the store is not left bound to a dead board.
  ReceiptOperationTest() { settingsStore().bind(&nv_.board); }
  ~ReceiptOperationTest() override { settingsStore().reset(); }

  void useLongLayout() {
    PrinterSettings settings;
    settings.flags = PrinterSettings::kLongItemLayout;
    ASSERT_TRUE(settings.save(nv_.board));
  }

  void useRoundingMode(uint8_t mode) {
    FrSettings s;
    s.roundingMode = mode;
    ASSERT_TRUE(settingsStore().save(s));
  }

  // ХЛЕБ, code 123, 12.50 × 2.000 шт in section 1 under 20 % included tax.
  ReceiptOperation bread() const {
    // The item only points at the fixture's tax and section, so it must not outlive the test. Its
    // sum is 25.00 and the included tax 25.00 * 20 / 120 = 4.17.
    ReceiptOperation op;
    op.name = cp866("ХЛЕБ");
    op.code = "123";
    op.unit = cp866("шт");
    op.price = Amount::kopecks(1250);
    // Amount takes the divisor first, then the raw count: 2000 thousandths is 2.000.
    op.quantity = Amount(1000, 2000);
    op.taxNumber = 1;
    op.tax = &vat_;
    op.section = &section_;
    return op;
  }

  testing::NvBoard nv_;
  // The low bits hold the rate in hundredths of a percent and the high bits the kind; 2000 stays
  // below 0x4000, so the two do not overlap.
  TaxRate vat_{kIncluded | 2000, cp866("НДС 20%")};
  TaxRate untaxed_{kNoTax | 2000, cp866("БЕЗ НДС")};
  TaxRate unset_;
  Section section_{1, ""};
};

TEST_F(ReceiptOperationTest, SumIsTheExactProductRoundedToKopecks) {
  struct Case {
    int64_t price;
    uint32_t divisor;
    int64_t quantity;
    uint8_t mode;
    int64_t sum;
  } cases[] = {
      {1250, 1000, 333, 0, 416},                        // 4.16250: first dropped digit 2
      {1250, 1000, 2000, 0, 2500}, {25, 10, 5, 0, 13},  // 0.125 rounds up in mode 0
      {25, 10, 5, 1, 12},                               // and to the even neighbour in mode 1
      {1999, 1, 3, 1, 5997},
  };
  for (const Case& c : cases) {
    // The mode is saved again for each case, since sum() has no rounding argument and the cases
    // mix modes 0 and 1.
    useRoundingMode(c.mode);
    ReceiptOperation op;
    op.price = Amount::kopecks(c.price);
    op.quantity = Amount(c.divisor, c.quantity);
    Amount sum = op.sum();
    // The sum is in kopecks whatever the quantity's divisor, here 1000, 10 or 1.
    EXPECT_EQ(sum.divisor(), 100u);
    EXPECT_EQ(sum.raw(), c.sum) << c.price << " x " << c.quantity << "/" << c.divisor;
  }
}

TEST_F(ReceiptOperationTest, DiscountCostAndTax) {
  const Discount tenPercent = makeDiscount(1, 1, 1000);
  const Discount outOfForce = makeDiscount(2, 1, 0);
  struct Case {
    const char* what;
    const Discount* discount;
    int64_t discountValue;
    int64_t discountAmount, cost, tax;
  } cases[] = {
      {"none", nullptr, 0, 0, 2500, 417},
      {"value only", nullptr, 100, 100, 2400, 400},
      {"percentage in force", &tenPercent, 300, 250, 2250, 375},
      {"out of force falls back to the value", &outOfForce, 100, 100, 2400, 400},
  };
  // A discount in force wins over discountValue: 10% of 25.00 takes off 2.50 and the 3.00 is
  // ignored. One out of force counts as absent, and the plain value applies. Tax follows the
  // reduced cost, so 22.50 gives 22.50 * 20 / 120 = 3.75.
  for (const Case& c : cases) {
    ReceiptOperation op = bread();
    op.discount = c.discount;
    op.discountValue = Amount::kopecks(c.discountValue);
    EXPECT_EQ(op.discountAmount().raw(), c.discountAmount) << c.what;
    EXPECT_EQ(op.cost().raw(), c.cost) << c.what;
    EXPECT_EQ(op.taxAmount().raw(), c.tax) << c.what;
  }
  ReceiptOperation untaxed = bread();
  untaxed.tax = nullptr;
  EXPECT_EQ(untaxed.taxAmount(), Amount::kopecks(0));
  EXPECT_EQ(untaxed.taxAmount().divisor(), 100u);
}

TEST_F(ReceiptOperationTest, Validity) {
  // A discount may use up the whole sum but not exceed it, so 30.00 off 25.00 is refused while
  // 25.00 is accepted.
  const Discount fixed30 = makeDiscount(1, 0, 3000);
  const Section section21{21, ""};
  struct Case {
    const char* what;
    std::function<void(ReceiptOperation&)> change;
    bool valid;
  } cases[] = {
      {"as built", [](ReceiptOperation&) {}, true},
      {"quantity 0", [](ReceiptOperation& op) { op.quantity = Amount(1000, 0); }, false},
      {"negative quantity", [](ReceiptOperation& op) { op.quantity = Amount(1000, -1000); }, false},
      {"fixed 30.00 on 25.00", [&](ReceiptOperation& op) { op.discount = &fixed30; }, false},
      {"discount equal to the sum",
       [](ReceiptOperation& op) { op.discountValue = Amount::kopecks(2500); }, true},
      {"empty name", [](ReceiptOperation& op) { op.name.clear(); }, false},
      {"no section", [](ReceiptOperation& op) { op.section = nullptr; }, false},
      {"section 21", [&](ReceiptOperation& op) { op.section = &section21; }, false},
      {"no tax", [](ReceiptOperation& op) { op.tax = nullptr; }, false},
      {"unset tax", [this](ReceiptOperation& op) { op.tax = &unset_; }, false},
      {"tax number 0", [](ReceiptOperation& op) { op.taxNumber = 0; }, false},
      {"tax number 5", [](ReceiptOperation& op) { op.taxNumber = 5; }, true},
      {"tax number 6", [](ReceiptOperation& op) { op.taxNumber = 6; }, false},
      {"unit of 15 bytes", [](ReceiptOperation& op) { op.unit = std::string(15, 'u'); }, true},
      {"unit of 16 bytes", [](ReceiptOperation& op) { op.unit = std::string(16, 'u'); }, false},
      {"code of 127 bytes", [](ReceiptOperation& op) { op.code = std::string(127, '1'); }, true},
      {"code of 128 bytes", [](ReceiptOperation& op) { op.code = std::string(128, '1'); }, false},
      {"extra code of 128 bytes",
       [](ReceiptOperation& op) { op.extraCode = std::string(128, '1'); }, false},
      {"name of 128 bytes", [](ReceiptOperation& op) { op.name = std::string(128, 'N'); }, false},
      {"7 quantity fraction digits",
       [](ReceiptOperation& op) { op.quantity = Amount(10000000, 20000000); }, true},
      {"8 quantity fraction digits",
       [](ReceiptOperation& op) { op.quantity = Amount(100000000, 200000000); }, false},
      {"product beyond 64 bits",
       [](ReceiptOperation& op) {
         // The raw product is 10^12 * 10^10 = 10^22, past the 64-bit limit of about 9.2 * 10^18.
         // Dividing by 10^7 would bring the sum back to 10^15 kopecks, which fits, so it is the
         // intermediate product that decides.
         op.price = Amount::kopecks(1'000'000'000'000);
         op.quantity = Amount(10000000, 10'000'000'000);
       },
       false},
      // 12.50 x 0.0001 comes to 0.00, so only the sign of the price tells.
      {"tiny quantity", [](ReceiptOperation& op) { op.quantity = Amount(10000, 1); }, true},
      {"negative price",
       [](ReceiptOperation& op) {
         op.price = Amount::kopecks(-1250);
         op.quantity = Amount(10000, 1);
       },
       false},
      {"negative discount value",
       [](ReceiptOperation& op) { op.discountValue = Amount::kopecks(-100); }, false},
  };
  for (const Case& c : cases) {
    // A fresh item for each case keeps one change from leaking into the next.
    ReceiptOperation op = bread();
    c.change(op);
    EXPECT_EQ(op.isValid(), c.valid) << c.what;
  }
}

// Quantities as the host's FVLN gives them: with 10 or more fraction digits
// the divisor wraps to something that is not a power of ten, or to 0.
TEST_F(ReceiptOperationTest, QuantitiesBeyondSevenDigitsAreRefusedWithoutFaulting) {
  // 8 and 9 digits give true powers of ten that are merely over the limit of 7. 10^10 wraps in 32
  // bits to 1410065408, and from 10^32 on the power is a multiple of 2^32, so the divisor becomes
  // 0.
  for (int digits : {8, 9, 10, 12, 20, 32, 255}) {
    TlvTag fvln(ReceiptOperation::kTagQuantity, bytes({digits, 0x01}));
    ReceiptOperation op = bread();
    op.quantity = fvln.getFvln();
    EXPECT_FALSE(op.isValid()) << digits << " digits";
    EXPECT_EQ(op.sum(), Amount::kopecks(0)) << digits << " digits";
    EXPECT_EQ(op.cost(), Amount::kopecks(0)) << digits << " digits";
    // Building the element and the printout must still work for a refused quantity, so neither may
    // divide by the divisor unchecked.
    EXPECT_FALSE(op.toTlv().empty());
    EXPECT_FALSE(op.printItem().empty());
  }
}

TEST_F(ReceiptOperationTest, ProductOverflowGivesNoSum) {
  ReceiptOperation op = bread();
  // Half the maximum times 3 overflows even with a divisor of 1. A sum of 0.00 alone does not make
  // an item invalid, as the tiny quantity case shows, so the overflow has to be detected in its
  // own right.
  op.price = Amount::kopecks(INT64_MAX / 2);
  op.quantity = Amount(1, 3);
  EXPECT_EQ(op.sum(), Amount::kopecks(0));
  EXPECT_FALSE(op.isValid());
}

TEST_F(ReceiptOperationTest, MinimalElementIsByteExact) {
  ReceiptOperation op = bread();
  op.code.clear();
  op.unit.clear();
  op.section = nullptr;
  // Empty code and unit and a missing section leave no child behind. Numbers are written low byte
  // first without leading zeros: A1 01 is the tax 417, E2 04 the price 1250, C4 09 the cost 2500.
  // The quantity puts its count of fraction digits first: 3, then D0 07 for 2000.
  std::string expected =
      el(11059, el(11030, cp866("ХЛЕБ")) + el(11199, bytes({1})) + el(11102, bytes({0xA1, 0x01})) +
                    el(11079, bytes({0xE2, 0x04})) + el(11043, bytes({0xC4, 0x09})) +
                    el(11023, bytes({0x03, 0xD0, 0x07})));
  EXPECT_EQ(op.toTlv(), expected);

  op.tax = &untaxed_;  // a rate without a tax sum writes no 11102
  EXPECT_EQ(childTags(op.toTlv()), (std::vector<uint16_t>{11030, 11199, 11079, 11043, 11023}));
  // The tax number is written even when it is 0 and no rate is attached; only the tax sum depends
  // on the rate.
  op.tax = nullptr;
  op.taxNumber = 0;
  EXPECT_EQ(childTags(op.toTlv()), (std::vector<uint16_t>{11030, 11199, 11079, 11043, 11023}));
}

TEST_F(ReceiptOperationTest, FullElementKeepsTheChildOrder) {
  const Discount tenPercent = makeDiscount(1, 1, 1000);
  ReceiptOperation op = bread();
  op.extraCode = "X-1";
  op.discount = &tenPercent;
  op.extraText = "note";
  // The order is fixed by toTlv, not by the order in which fields were set. Optional children sit
  // between the mandatory ones, and the extra text closes the element.
  EXPECT_EQ(childTags(op.toTlv()),
            (std::vector<uint16_t>{11163, 12000, 11030, 12108, 11301, 11199, 11102, 11079, 11304,
                                   11043, 11023, 11029}));
  op.extraText = "";  // present but empty: not written
  EXPECT_EQ(childTags(op.toTlv()).back(), 11023);
}

TEST_F(ReceiptOperationTest, DiscountSumIsWrittenWhenADiscountApplies) {
  const Discount tenPercent = makeDiscount(1, 1, 1000);
  const Discount outOfForce = makeDiscount(2, 3, 500);
  struct Case {
    const char* what;
    const Discount* discount;
    int64_t price, discountValue;
    // An absent child and a child holding zero are different outcomes, which is why this is
    // optional. A discount in force is written even when it comes to 0, as the single byte 00;
    // without one, only a nonzero value is written.
    std::optional<std::string> written;  // the 11304 value, if any
  } cases[] = {
      {"nothing", nullptr, 1250, 0, std::nullopt},
      {"a value", nullptr, 1250, 100, bytes({0x64})},
      {"in force", &tenPercent, 1250, 0, bytes({0xFA})},
      {"in force, coming to nothing", &tenPercent, 0, 0, bytes({0x00})},
      {"out of force, no value", &outOfForce, 1250, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    ReceiptOperation op = bread();
    op.discount = c.discount;
    op.price = Amount::kopecks(c.price);
    op.discountValue = Amount::kopecks(c.discountValue);
    TlvTag element;
    ASSERT_TRUE(element.parse(op.toTlv()));
    TlvMap children = element.childMap();
    auto it = children.find(ReceiptOperation::kTagDiscountSum);
    if (!c.written) {
      EXPECT_EQ(it, children.end()) << c.what;
    } else {
      ASSERT_NE(it, children.end()) << c.what;
      EXPECT_EQ(it->second.value(), *c.written) << c.what;
    }
  }
}

TEST_F(ReceiptOperationTest, StorageTagRestoresTheStoredFields) {
  const Discount tenPercent = makeDiscount(1, 1, 1000);
  const Section section7{7, "BAKERY"};
  ReceiptOperation op = bread();
  op.extraCode = "X-1";
  op.section = &section7;
  // The number is set apart from the attached rate, so 3 can only come back from the stored tax
  // number.
  op.taxNumber = 3;
  op.discount = &tenPercent;
  op.extraText = "note";
  TlvTag element;
  ASSERT_TRUE(element.parse(op.toTlv()));

  ReceiptOperation back;
  // Starting at -1, which is neither a stored number nor the 0 reported for an absent one, shows
  // that the call really wrote the result.
  int sectionNumber = -1;
  int taxNumber = -1;
  ::testing::internal::CaptureStdout();
  // Tax sum and cost are derived values with no field to restore, so they are reported as unknown
  // with their length and bytes in hex: 7701 is 375 and CA08 is 2250, both low byte first.
  back.setStorageTag(element, &sectionNumber, &taxNumber);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ReceiptOperation::setStorageTag UNKNOWN TAG 11102 2 7701\n"
            "ReceiptOperation::setStorageTag UNKNOWN TAG 11043 2 CA08\n");

  EXPECT_EQ(sectionNumber, 7);
  EXPECT_EQ(taxNumber, 3);
  EXPECT_EQ(back.code, op.code);
  EXPECT_EQ(back.extraCode, op.extraCode);
  EXPECT_EQ(back.name, op.name);
  EXPECT_EQ(back.unit, op.unit);
  EXPECT_EQ(back.price.divisor(), 100u);
  EXPECT_EQ(back.price.raw(), 1250);
  EXPECT_EQ(back.quantity.divisor(), 1000u);
  EXPECT_EQ(back.quantity.raw(), 2000);
  EXPECT_EQ(back.taxNumber, 3);
  EXPECT_EQ(back.discountValue.divisor(), 100u);
  EXPECT_EQ(back.discountValue.raw(), 250);
  EXPECT_EQ(back.extraText, "note");
  // Only numbers are stored, so the three pointers stay null; the caller has to find the section
  // and tax from the numbers handed back.
  EXPECT_EQ(back.section, nullptr);
  EXPECT_EQ(back.tax, nullptr);
  EXPECT_EQ(back.discount, nullptr);
  // The discount comes back as a plain value, so the cost is as stored.
  EXPECT_EQ(back.cost().raw(), 2250);
}

TEST_F(ReceiptOperationTest, StorageTagClearsExtraTextAndReportsAbsentNumbers) {
  ReceiptOperation back;
  back.extraText = "old";
  int sectionNumber = -1;
  int taxNumber = -1;
  // This element has no extra text, section or tax number: the old text must go and both results
  // must become 0 instead of keeping their -1. The unknown tag is reported without stopping the
  // name from being read.
  TlvTag element(ReceiptOperation::kTagItem, el(11030, "A") + el(9999, bytes({0x0A, 0xFF})));
  ::testing::internal::CaptureStdout();
  back.setStorageTag(element, &sectionNumber, &taxNumber);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ReceiptOperation::setStorageTag UNKNOWN TAG 9999 2 0AFF\n");
  EXPECT_EQ(back.name, "A");
  EXPECT_FALSE(back.extraText.has_value());
  EXPECT_EQ(sectionNumber, 0);
  EXPECT_EQ(taxNumber, 0);
}

TEST_F(ReceiptOperationTest, QuantityText) {
  struct Case {
    uint32_t divisor;
    int64_t raw;
    std::string unit, text;
  } cases[] = {
      {1000, 2000, "", "2"},
      {1000, 1500, "", "1.5"},
      {1000, 250, "", "0.25"},
      {1000, 125, "", "0.125"},
      {1000, 10000, "", "10"},
      {1, 3, "", "3"},
      {1000, 1000, cp866("кг"), cp866("1 кг")},
  };
  for (const Case& c : cases) {
    ReceiptOperation op;
    op.quantity = Amount(c.divisor, c.raw);
    op.unit = c.unit;
    EXPECT_EQ(op.quantityText(), c.text) << c.raw << "/" << c.divisor;
  }
}

TEST_F(ReceiptOperationTest, ShortLayoutOfBread) {
  std::string expected = kPreamble + cp866("ХЛЕБ") + "\n" + cp866("КОД") + " 123" +
                         std::string(16, ' ') + " 12.50 x 2 " + cp866("шт") + " = 25.00\n" +
                         cp866("НДС 20%") + std::string(33, ' ') + "4.17\n";
  EXPECT_EQ(bread().printItem(), expected);
}

TEST_F(ReceiptOperationTest, ShortLayoutColumnsThatDoNotFitStayApart) {
  ReceiptOperation op = bread();
  // Columns share a line only while they total less than 44 bytes. At exactly 44 they split: the
  // code moves to the right edge behind a tab, and the price column drops its leading space on a
  // line of its own.
  op.code = std::string(19, '9');  // 23 + 21 bytes: exactly the line width
  op.tax = &untaxed_;              // a label without a tax sum
  op.extraText = "note";
  EXPECT_EQ(op.printItem(),
            printed({cp866("ХЛЕБ"), cp866("КОД\t") + op.code,
                     "\t12.50 x 2 " + cp866("шт") + " = 25.00", cp866("БЕЗ НДС"), "note"}));
  // Without a code its label goes too, and the price column keeps its leading space because
  // nothing was split. No rate means no tax line.
  op.code.clear();
  op.tax = nullptr;
  op.extraText.reset();
  EXPECT_EQ(op.printItem(), printed({cp866("ХЛЕБ"), "\t 12.50 x 2 " + cp866("шт") + " = 25.00"}));
}

TEST_F(ReceiptOperationTest, LongLayout) {
  // The layout flag has to be saved before printItem runs, as the item has no field for it.
  useLongLayout();
  const Section named{4, "BAKERY"};
  const Section unnamed{3, ""};
  // "\t10.00 x 10 = 100.00": a price column of 20 bytes.
  const std::string priceColumn = "\t10.00 x 10 = 100.00";
  struct Case {
    const char* what;
    const Section* section;
    std::string code;
    // The name length decides the split. With the 20-byte price column, 23 bytes make 43 and stay
    // on one line, while 24 make 44 and take two.
    size_t nameLength;
    std::vector<std::string> lines;
  } cases[] = {
      {"30-byte name: two lines",
       &unnamed,
       "123",
       30,
       {cp866("ОТДЕЛ 3") + "\t" + cp866("КОД 123"), std::string(30, 'N'), priceColumn}},
      {"20-byte name: one line", &named, "", 20, {"BAKERY\t", std::string(20, 'N') + priceColumn}},
      {"44 bytes together: two lines", nullptr, "", 24, {"\t", std::string(24, 'N'), priceColumn}},
      {"43 bytes together: one line",
       nullptr,
       "123",
       23,
       {"\t" + cp866("КОД 123"), std::string(23, 'N') + priceColumn}},
  };
  for (const Case& c : cases) {
    ReceiptOperation op = bread();
    op.section = c.section;
    op.code = c.code;
    // Dropping the unit keeps the price column at exactly 20 bytes, and dropping the tax removes
    // its line, so only the heading, name and price remain.
    op.unit.clear();
    op.tax = nullptr;
    op.name = std::string(c.nameLength, 'N');
    op.price = Amount::kopecks(1000);
    op.quantity = Amount(1000, 10000);
    PrintForm form;
    form.setStyle(TextStyle::of(1, 0x01));
    for (const std::string& line : c.lines) form.addText(line);
    EXPECT_EQ(op.printItem(), form.render(false)) << c.what;
  }
}

TEST_F(ReceiptOperationTest, DiscountLines) {
  const Discount tenPercent = makeDiscount(1, 1, 1000);
  // The 30-byte label with its amount and the cost column come to more than 44 bytes, which forces
  // the discount onto two lines.
  const Discount longName = makeDiscount(2, 0, 250, std::string(30, 'D'));
  const Discount outOfForce = makeDiscount(3, 1, 0);
  const std::string head =
      cp866("ХЛЕБ") + "\n" + cp866("КОД 123") + "\t 12.50 x 2 " + cp866("шт") + " = 25.00";
  // The C stays outside cp866() so that it goes out as the Latin byte 0x43.
  const std::string withDiscount = "C" + cp866(" УЧЕТОМ СКИДКИ");
  struct Case {
    const char* what;
    const Discount* discount;
    int64_t discountValue;
    // Stays empty when nothing is taken off and no discount is in force: the printout then goes
    // straight from the price to the tax.
    std::vector<std::string> discountLines;
    std::string tax;
  } cases[] = {
      {"in force",
       &tenPercent,
       0,
       {cp866("СКИДКА 10.00% 2.50") + "\t" + withDiscount + " 22.50"},
       "3.75"},
      {"in force, not fitting",
       &longName,
       0,
       {std::string(30, 'D') + "\t2.50", withDiscount + "\t22.50"},
       "3.75"},
      {"value only", nullptr, 100, {cp866("СКИДКА 1.00") + "\t" + withDiscount + " 24.00"}, "4.00"},
      {"out of force with a value",
       &outOfForce,
       100,
       {cp866("СКИДКА 1.00") + "\t" + withDiscount + " 24.00"},
       "4.00"},
      {"value 0.00", nullptr, 0, {}, "4.17"},
      {"out of force, value 0.00", &outOfForce, 0, {}, "4.17"},
  };
  for (const Case& c : cases) {
    ReceiptOperation op = bread();
    op.discount = c.discount;
    op.discountValue = Amount::kopecks(c.discountValue);
    PrintForm form;
    form.setStyle(TextStyle::of(1, 0x01));
    form.addText(head);
    for (const std::string& line : c.discountLines) form.addText(line);
    // The tax line comes last and shows tax on the reduced cost: 24.00 * 20 / 120 = 4.00.
    form.addText(cp866("НДС 20%") + "\t" + c.tax);
    EXPECT_EQ(op.printItem(), form.render(false)) << c.what;
  }
  // The first letter of the discount column is the Latin C.
  ReceiptOperation op = bread();
  op.discountValue = Amount::kopecks(100);
  // Spelled as raw bytes, since the Latin and Cyrillic letters look alike in source text and a
  // mix-up there would go unseen.
  EXPECT_NE(op.printItem().find("\x43\x20\x93\x97\x85\x92\x8E\x8C"), std::string::npos);
}

}  // namespace
}  // namespace fr
