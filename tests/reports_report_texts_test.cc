/*
 * Compares the report text builders' output with complete expected strings. Each expected report
 * is a concatenation of blocks passed through expectedForm, so the split into blocks and their
 * order matter as much as the wording. Counter reports are built from records in memory, while the
 * section report also looks names up in the section table, which its fixture must set up first and
 * reset afterwards. Sums are whole numbers of hundredths and print with two decimals.
 */
#include "reports/report_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "printing/cp866.h"
#include "tables/section.h"
#include "tables/tax_rate.h"
#include "tests/support/expected_print.h"
#include "tests/support/nv_board.h"
#include "tests/support/sample_counters.h"
#include "tests/support/sealed_identity.h"

namespace fr {
namespace {

using testing::expectedForm;

std::string heading(const std::string& text) {
  return expectedForm(1, 0x04, {text});
}

std::string lines(const std::vector<std::string>& text) {
  return expectedForm(1, 0x01, text);
}

TEST(ReportTexts, AbsentRecordsPrintNothing) {
  EXPECT_EQ(countersText(nullptr, CountersKind::kShift, nullptr), "");
  EXPECT_EQ(grossCountersText(nullptr), "");
  EXPECT_EQ(operationText(nullptr, nullptr), "");
  EXPECT_EQ(grossOperationText(nullptr), "");
}

// An operation with a zero count still gets its own block, cut down to the count line without the
// cash and cashless split. The shift kind works without registration data, so nullptr is enough
// here.
TEST(ReportTexts, ZeroShiftCounters) {
  Counters zero;
  EXPECT_EQ(countersText(&zero, CountersKind::kShift, nullptr),
            heading("ИТОГИ СМЕНЫ") +
                lines({"ВНЕСЕНИЙ 0\tНА 0.00", "ВЫПЛАТ 0\tНА 0.00", "ВСЕГО ЧЕКОВ\t0",
                       "НАЛ. В КАССЕ\t0.00"}) +
                lines({"ПРОДАЖ 0\tНА 0.00"}) + lines({"ПОКУПОК 0\tНА 0.00"}) +
                lines({"ВОЗВРАТОВ ПРОДАЖ 0\tНА 0.00"}) + lines({"ВОЗВРАТОВ ПОКУПОК 0\tНА 0.00"}));
}

TEST(ReportTexts, CountersSinceRegistration) {
  testing::SealedIdentity id;
  Counters c = testing::sampleCounters();
  // The registration data supplies the name of the first tax, while the third prints under its
  // number. A nonzero count brings the payment split even where one half is zero, as in the
  // purchase returns with 10.00 and 0.00.
  EXPECT_EQ(countersText(&c, CountersKind::kSinceRegistration, &id.reg),
            heading("ИТОГО С ПОСЛЕДНЕЙ РЕГИСТРАЦИИ") +
                lines({"СМЕН\t7", "ВНЕСЕНИЙ 2\tНА 1500.00", "ВЫПЛАТ 1\tНА 200.00", "ВСЕГО ЧЕКОВ\t6",
                       "НАЛ. В КАССЕ\t3300.00"}) +
                lines({"ПРОДАЖ 5\tНА 2500.00", "НАЛИЧНЫМИ\t2000.00", "БЕЗНАЛИЧНЫМИ\t500.00",
                       "НДС 20%\t416.67", "НАЛОГ 3\t5.00"}) +
                lines({"ПОКУПОК 0\tНА 0.00"}) + lines({"ВОЗВРАТОВ ПРОДАЖ 0\tНА 0.00"}) +
                lines({"ВОЗВРАТОВ ПОКУПОК 1\tНА 10.00", "НАЛИЧНЫМИ\t10.00", "БЕЗНАЛИЧНЫМИ\t0.00"}));
  // The shift kind of the same record has no shifts line.
  EXPECT_EQ(countersText(&c, CountersKind::kShift, &id.reg).find(cp866("СМЕН\t")),
            std::string::npos);
}

TEST(ReportTexts, GrossCounters) {
  GrossCounters g = testing::sampleGrossCounters();
  EXPECT_EQ(
      grossCountersText(&g),
      heading("ГРОСС ИТОГИ") +
          lines(
              {"СМЕН\t40", "ВНЕСЕНИЙ 9\tНА 9900.00", "ВЫПЛАТ 3\tНА 1200.00", "ВСЕГО ЧЕКОВ\t512"}) +
          lines({"ПРОДАЖ 500\tНА 123456.78", "НАЛИЧНЫМИ\t100000.00", "БЕЗНАЛИЧНЫМИ\t23456.78"}) +
          lines({"ПОКУПОК 0\tНА 0.00"}) +
          lines({"ВОЗВРАТОВ ПРОДАЖ 12\tНА 456.00", "НАЛИЧНЫМИ\t0.00", "БЕЗНАЛИЧНЫМИ\t456.00"}) +
          lines({"ВОЗВРАТОВ ПОКУПОК 0\tНА 0.00"}));
}

TEST(ReportTexts, OperationBlockOfAnUnknownTypeHasNoName) {
  OperationCounters b;
  b.setType(9);
  b.setCount(1);
  b.setTotal(100);
  // The tax number counts from 1 here, while taxLineText takes an index from 0: tax 2 here and
  // index 1 there both print the number 2.
  b.setTax(2, 100);
  // The line keeps the space that would follow the name, so it starts with a blank.
  EXPECT_EQ(operationText(&b, nullptr),
            lines({" 1\tНА 1.00", "НАЛИЧНЫМИ\t0.00", "БЕЗНАЛИЧНЫМИ\t0.00", "НАЛОГ 2\t1.00"}));
  // The gross form of the same record leaves out the tax line.
  EXPECT_EQ(grossOperationText(&b),
            lines({" 1\tНА 1.00", "НАЛИЧНЫМИ\t0.00", "БЕЗНАЛИЧНЫМИ\t0.00"}));
}

TEST(ReportTexts, TaxLines) {
  testing::SealedIdentity id;
  RegData invalidSecond = id.reg;
  // Index 1 is the second rate, so only the cases with i equal to 1 are affected.
  invalidSecond.setTaxRate(1, TaxRate(0xC000 | 1000, "X"));  // kind 3: never valid
  struct Case {
    int i;
    int64_t sum;
    const RegData* reg;
    std::string line;
  };
  // Zero and negative sums give an empty string. Without a usable rate name the number is i + 1,
  // so i = 4 with a sum of 1 gives tax 5 and 0.01.
  const Case cases[] = {
      {0, -500, &id.reg, ""},
      {0, 0, &id.reg, ""},
      {0, 41667, &id.reg, "НДС 20%\t416.67"},
      {1, 500, &invalidSecond, "НАЛОГ 2\t5.00"},
      {1, 500, nullptr, "НАЛОГ 2\t5.00"},
      {4, 1, &id.reg, "НАЛОГ 5\t0.01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(taxLineText(c.i, c.sum, c.reg), cp866(c.line)) << c.i << " " << c.sum;
  }
}

class SectionTotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table must exist before writeSection can store a section in it.
    ASSERT_TRUE(initSectionTable(nv.board));
    Section milk;
    milk.number = 1;
    milk.setName(cp866("Молоко"));
    ASSERT_TRUE(writeSection(milk));
  }
  // The table is shared state outside the fixture. TearDown runs before the members are destroyed,
  // so the reset happens while nv still exists.
  void TearDown() override { resetSectionTable(); }

  // Sales and purchase returns in section 1, a sale return in section 5.
  static std::string records() {
    // The index follows the printing order: sales, purchases, sale returns, purchase returns.
    SectionCounters byType[4];
    byType[0].setSum(1, 1000);
    byType[3].setSum(1, 300);
    byType[2].setSum(5, 250);
    std::string out;
    for (const SectionCounters& r : byType) out += r.toBytes();
    return out;
  }

  testing::NvBoard nv;
};

TEST_F(SectionTotalsTest, SectionsWithSums) {
  // One nonzero sum of any type is enough for a section to print all four of its lines, zeros
  // included; other sections are skipped. Section 5 was never written, so nothing follows its tab.
  EXPECT_EQ(sectionTotalsText(records(), 4),
            heading("ИТОГИ ПО ОТДЕЛАМ") +
                lines({"ОТДЕЛ 1\tМолоко", "ПРОДАЖ НА\t10.00", "ПОКУПОК НА\t0.00",
                       "ВОЗВРАТОВ ПРОДАЖ НА\t0.00", "ВОЗВРАТОВ ПОКУПОК НА\t3.00", "ОТДЕЛ 5\t",
                       "ПРОДАЖ НА\t0.00", "ПОКУПОК НА\t0.00", "ВОЗВРАТОВ ПРОДАЖ НА\t2.50",
                       "ВОЗВРАТОВ ПОКУПОК НА\t0.00"}));
}

TEST_F(SectionTotalsTest, OnlyFourWholeRecordsPrint) {
  EXPECT_EQ(sectionTotalsText(records(), 3), "");
  // The count still says 4, but at 639 bytes the last record is incomplete, and nothing is printed
  // rather than a partial report.
  EXPECT_EQ(sectionTotalsText(records().substr(0, 639), 4), "");
}

}  // namespace
}  // namespace fr
