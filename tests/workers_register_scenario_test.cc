// A register's fiscal life driven through the core's commands as a POS
// drives it, on a simulated board with a card and the virtual printer:
// serial number, registration, shift, receipts of every operation type,
// cash in and out, shift close, re-registration, archive close. After each
// step the answer, the device status, the archive's counter records (worked
// out by hand here) and the printed lines are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"
#include "storage/fiscal_storage.h"
#include "tables/discount.h"
#include "tables/section.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"

namespace fr {
namespace {

using testing::Answer;
using testing::Item;
using testing::payments;
using testing::printedInOrder;
using testing::RegisterFixture;
using testing::Registration;

constexpr auto u16 = testing::le16;
constexpr auto u32 = testing::le32;
constexpr auto u64 = testing::le64;

// Sales and returns of the first shift, with their sums in kopecks.
const std::vector<Item> kSaleItems = {
    {"МОЛОКО", 12000, Amount(1000, 1000), 1, 2},      // 120.00, 20 % included: 20.00
    {"ХЛЕБ", 5000, Amount(1000, 2000), 2},            // 2 × 50.00, 10 % added: 10.00
    {"СЫР", 30000, Amount(1000, 1000), 3, 3, 1},      // 300.00 less 10 %: 270.00
    {"ЧАЙ", 8000, Amount(1000, 1000), 1, 2, 0, 500},  // 80.00 less 5.00, tax 12.50
};
constexpr int64_t kSaleTotal = 56500;

class RegisterScenarioTest : public ::testing::Test {
 protected:
  // The register prints on the virtual printer through a pseudo-terminal.
  void SetUp() override { FR_SKIP_WITHOUT_LINE_SETTINGS(); }

  // The register's own cashier, the administrator.
  static std::string admin() { return RegisterFixture::admin(); }

  Answer call(uint8_t code, const std::string& payload = "") { return reg_.call(code, payload); }

  // Sends every element; each is taken.
  void send(const std::vector<TlvTag>& elements) {
    for (const TlvTag& e : elements) EXPECT_EQ(call(7, e.serialize()).code, 0) << e.tag();
  }
  void sendItems(const std::vector<Item>& items) {
    for (const Item& item : items)
      EXPECT_EQ(call(7, item.element().serialize()).code, 0) << item.name;
  }

  DocDescriptor lastStored() {
    DocDescriptor d;
    EXPECT_NE(reg_.core().storage(), nullptr);
    if (reg_.core().storage() != nullptr) {
      EXPECT_TRUE(reg_.core().storage()->readLastDescriptor(&d));
    }
    return d;
  }

  // The 12 answer bytes every close starts with, for the last stored
  // document, after checking that it is document number of type, made
  // during the test.
  std::string storedAnswer(uint8_t type, uint32_t number) {
    const DocDescriptor d = lastStored();
    EXPECT_EQ(d.type(), type);
    EXPECT_EQ(d.number(), number);
    EXPECT_GE(d.dateTime(), start_);
    EXPECT_LE(d.dateTime(), reg_.board().now());
    return u32(d.number()) + u32(d.fiscalSign()) + u32(d.dateTime());
  }

  // The sign line and the document line of the last stored document.
  std::vector<std::string> closingLines() {
    const DocDescriptor d = lastStored();
    const std::string model = cp866ToUtf8(identityStore().modelData()->nameText());
    char sign[16];
    snprintf(sign, sizeof sign, "%010u", d.fiscalSign());
    return {"ДАТА " + formatTime(d.dateTime(), "%d.%m.%Y %H:%M:%S"),
            "ФД " + std::to_string(d.number()) + " " + model + " " + RegisterFixture::kSerial,
            std::string("ФП ") + sign, "--- cut ---"};
  }

  // Expectations on the lines printed by one step.
  ::testing::AssertionResult printed(const std::vector<std::string>& lines) {
    return printedInOrder(reg_.paperSince(mark_), lines);
  }
  ::testing::AssertionResult printedWithClosing(std::vector<std::string> lines) {
    for (const std::string& l : closingLines()) lines.push_back(l);
    return printed(lines);
  }
  void markPaper() { mark_ = reg_.paper().size(); }

  template <typename Record>
  Record record(uint8_t code) {
    const Answer a = call(code);
    EXPECT_EQ(a.code, 0) << int(code);
    Record r;
    EXPECT_TRUE(r.fromBytes(a.data)) << int(code);
    return r;
  }

  std::string sectionRecords() {
    const Answer a = call(57);
    EXPECT_EQ(a.code, 0);
    return a.data;
  }

  // The program's own copy of its tables: a discount of 10 % and two named
  // sections.
  static void fillTables() {
    Discount tenPercent;
    tenPercent.number = 1;
    tenPercent.kind = Discount::kPercentage;
    tenPercent.value = 1000;
    tenPercent.name = cp866("СКИДКА");
    ASSERT_TRUE(writeDiscount(tenPercent));
    Section dairy;
    dairy.number = 2;
    dairy.name = cp866("МОЛОЧНЫЙ");
    ASSERT_TRUE(writeSection(dairy));
  }

  RegisterFixture reg_;
  int64_t start_ = reg_.board().now();
  size_t mark_ = 0;
};

// The shift counters after the first shift's documents, by hand: a deposit
// of 1000.00, the sale (565.00: 500.00 cash after 100.00 change, 65.00
// electronic), a purchase of 200.00 in cash, a sale return of 60.00
// electronic, a purchase return of 30.00 in cash, a receipt of operation
// type 4 (10.00 cash out, no block of its own) and a withdrawal of 100.00.
Counters firstShiftCounters(uint16_t shiftField) {
  Counters c;
  c.setShiftNumber(shiftField);
  c.setDepositsCount(1);
  c.setDepositsSum(100000);
  c.setWithdrawalsCount(1);
  c.setWithdrawalsSum(10000);
  c.setReceiptsCount(5);
  c.setCashInDrawer(100000 + 50000 - 20000 + 3000 - 1000 - 10000);
  OperationCounters& sale = c.block(0);
  sale.setCount(1);
  sale.setTotal(kSaleTotal);
  sale.setCash(50000);
  sale.setNonCash(6500);
  sale.setTax(1, 2000 + 1250);
  sale.setTax(2, 1000);
  sale.setTax(3, 27000);
  OperationCounters& purchase = c.block(1);
  purchase.setCount(1);
  purchase.setTotal(20000);
  purchase.setCash(20000);
  purchase.setTax(3, 20000);
  OperationCounters& saleReturn = c.block(2);
  saleReturn.setCount(1);
  saleReturn.setTotal(6000);
  saleReturn.setNonCash(6000);
  saleReturn.setTax(1, 1000);
  OperationCounters& purchaseReturn = c.block(3);
  purchaseReturn.setCount(1);
  purchaseReturn.setTotal(3000);
  purchaseReturn.setCash(3000);
  purchaseReturn.setTax(2, 300);
  return c;
}

GrossCounters firstShiftGross() {
  const Counters c = firstShiftCounters(1);
  GrossCounters g;
  g.setShiftNumber(1);
  g.setDepositsCount(1);
  g.setDepositsSum(100000);
  g.setWithdrawalsCount(1);
  g.setWithdrawalsSum(10000);
  g.setReceiptsCount(5);
  for (int t = 0; t < kOperationTypes; ++t) {
    g.block(t).setCount(c.block(t).count());
    g.block(t).setTotal(c.block(t).total());
    g.block(t).setCash(c.block(t).cash());
    g.block(t).setNonCash(c.block(t).nonCash());
  }
  return g;
}

std::string firstShiftSections() {
  SectionCounters byType[kOperationTypes];
  byType[0].setSum(1, 10000);
  byType[0].setSum(2, 12000 + 7500);
  byType[0].setSum(3, 27000);
  byType[1].setSum(1, 20000);
  byType[2].setSum(2, 6000);
  byType[3].setSum(1, 3000);
  std::string out;
  for (const SectionCounters& s : byType) out += s.toBytes();
  return out;
}

TEST_F(RegisterScenarioTest, AFiscalLife) {
  fillTables();
  // The first start made the archive and, having no counter store, warned.
  EXPECT_TRUE(printedInOrder(reg_.paper(), {"ВНИМАНИЕ!", "НЕ УСТАНОВЛЕН ЗАВОДСКОЙ НОМЕР"}));
  EXPECT_EQ(FrStatus::flags(), FrStatus::kCardPresent | FrStatus::kUsableArchive);
  const uint32_t capacity = FrStatus::freeCapacity();
  EXPECT_GT(capacity, 10u);

  const Registration first;
  Registration second;
  second.texts[2] = "УЛ. ЛЕНИНА 2";
  const std::string key = identityStore().deviceKey();

  struct Step {
    const char* what;
    uint8_t code;
    std::string payload;
    int expected;
    std::function<void(const Answer&)> check;
  };
  const std::vector<Step> steps = {
      {"registration before the serial number", 8, admin(), 13, nullptr},
      {"serial number", 63, admin() + RegisterFixture::kSerial, 0,
       [](const Answer&) { EXPECT_TRUE(identityStore().modelData()->isValid()); }},
      // Nothing keeps a shift from opening before the registration, but the
      // archive takes no document without one; it stays open to be cancelled.
      {"shift open before the registration", 17, admin(), 0, nullptr},
      {"shift open before the registration: close", 18, "", 3,
       [](const Answer&) { EXPECT_EQ(FrStatus::openDocType(), 7); }},
      {"shift open before the registration: cancel", 6, "", 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"ДОКУМЕНТ ОТМЕНЕН", "--- cut ---"}));
       }},
      {"registration: open", 8, admin(), 0,
       [&](const Answer&) {
         EXPECT_EQ(FrStatus::openDocType(), 1);
         EXPECT_EQ(reg_.paperSince(mark_), "");  // printed after the store
         send(first.elements());
       }},
      {"registration: preview", 32, first.closeData(), 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"ООО РОМАШКА", "МОСКВА", "УЛ. ЛЕНИНА 1",
                              "Отчет о фискализации/перерегистрации", "КАССИР ЦТО",
                              "ПРЕДВАРИТЕЛЬНАЯ ПЕЧАТЬ",
                              "ФД 1 " + cp866ToUtf8(identityStore().modelData()->nameText()) + " " +
                                  RegisterFixture::kSerial,
                              "ФП 0000000000", "--- cut ---"}));
         EXPECT_EQ(FrStatus::lastDocNumber(), 0u);  // nothing stored
         EXPECT_EQ(FrStatus::openDocType(), 1);
       }},
      {"registration: close", 9, first.closeData(), 0,
       [&](const Answer& a) {
         const std::string base = storedAnswer(1, 1);
         EXPECT_EQ(a.data, base);
         // The sign covers the registration seal, the shift and the time.
         const auto reg = identityStore().regData();
         const uint32_t time = lastStored().dateTime();
         EXPECT_EQ(lastStored().fiscalSign(), crc32(key + RegisterFixture::kSerial +
                                                    u32(reg->sealValue()) + u32(0) + u32(time)));
         EXPECT_TRUE(reg->isValid());
         EXPECT_EQ(reg->archiveId(), reg_.core().storage()->archiveId());
         EXPECT_EQ(FrStatus::flags(),
                   FrStatus::kCardPresent | FrStatus::kUsableArchive | FrStatus::kRegistered);
         EXPECT_EQ(FrStatus::registrationCount(), 1);
         EXPECT_EQ(FrStatus::lastDocNumber(), 1u);
         EXPECT_EQ(FrStatus::lastDocTime(), time);
         EXPECT_EQ(FrStatus::openDocType(), 0);
         EXPECT_TRUE(printedWithClosing(
             {"ООО РОМАШКА", "Отчет о фискализации/перерегистрации", "КАССИР ЦТО"}));
       }},
      {"shift open: open", 17, admin(), 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed(
             {"ООО РОМАШКА", "Открытие смены", "КАССИР ЦТО", "СМЕНА 1", "НАЛ. В КАССЕ 0.00"}));
       }},
      {"shift open: close", 18, "", 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(7, 2) + u16(1));
         EXPECT_TRUE(FrStatus::testFlags(FrStatus::kShiftOpen));
         EXPECT_EQ(FrStatus::shiftNumber(), 1);
         EXPECT_EQ(FrStatus::openDocNumber(), 2u);
         EXPECT_EQ(FrStatus::openTime(), lastStored().dateTime());
         EXPECT_EQ(FrStatus::lastShiftDocNumber(), 2u);
         EXPECT_EQ(FrStatus::closeTime(), 0u);
         EXPECT_EQ(FrStatus::receiptNumber(), 0);
         EXPECT_TRUE(printedWithClosing({}));
       }},
      {"deposit: open", 162, admin(), 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"Внесение", "КАССИР ЦТО", "СМЕНА 1"}));
       }},
      {"deposit: close", 163, u64(100000), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(5, 3) + u16(1) + u64(100000));
         EXPECT_EQ(FrStatus::cash(), 100000u);
         EXPECT_EQ(FrStatus::lastShiftDocNumber(), 3u);
         EXPECT_TRUE(printedWithClosing({"НАЛ. 1000.00"}));
       }},
      {"sale: open", 21, admin() + '\x00', 0,
       [&](const Answer&) {
         sendItems(kSaleItems);
         EXPECT_TRUE(printed({"ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК НА ТОВАРЫ (УСЛУГИ)", "КАССИР ЦТО",
                              "ПРОДАЖА ЧЕК 1 СМЕНА 1", "МОЛОКО", "ХЛЕБ", "СЫР", "ЧАЙ"}));
       }},
      {"sale: state", 176, "", 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, std::string("\x03\x00", 2) + u16(1) + u16(4) + u64(kSaleTotal));
       }},
      {"sale: close", 22, payments(60000, 6500), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(3, 4) + u16(1) + u16(1) + u64(kSaleTotal) + u64(10000));
         EXPECT_EQ(FrStatus::cash(), 150000u);
         EXPECT_EQ(FrStatus::receiptNumber(), 1);
         EXPECT_EQ(FrStatus::lastShiftDocNumber(), 4u);
         EXPECT_TRUE(printedWithClosing({"ИТОГО 565.00", "НАЛИЧНЫМИ 600.00", "БЕЗНАЛИЧНЫМИ 65.00",
                                         "СДАЧА 100.00", "НДС 20% 32.50", "НДС 10% 10.00",
                                         "БЕЗ НДС 270.00"}));
       }},
      {"purchase: open", 21, admin() + '\x01', 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК ВЫДАЧИ СРЕДСТВ", "ПОКУПКА ЧЕК 2 СМЕНА 1"}));
         sendItems({{"ЛОМ", 20000, Amount(1000, 1000), 3}});
       }},
      {"purchase: close", 22, payments(20000, 0), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(3, 5) + u16(1) + u16(2) + u64(20000) + u64(0));
         EXPECT_EQ(FrStatus::cash(), 130000u);
         EXPECT_TRUE(printedWithClosing({"ИТОГО 200.00", "НАЛИЧНЫМИ 200.00"}));
       }},
      {"sale return: open", 21, admin() + '\x02', 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"ВОЗВРАТ ПРОДАЖИ ЧЕК 3 СМЕНА 1"}));
         sendItems({{"МОЛОКО", 6000, Amount(1000, 1000), 1, 2}});
       }},
      {"sale return: close", 22, payments(0, 6000), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(3, 6) + u16(1) + u16(3) + u64(6000) + u64(0));
         EXPECT_EQ(FrStatus::cash(), 130000u);  // paid back electronically
         EXPECT_TRUE(printedWithClosing({"ИТОГО 60.00", "БЕЗНАЛИЧНЫМИ 60.00", "НДС 20% 10.00"}));
       }},
      {"purchase return: open", 21, admin() + '\x03', 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"ВОЗВРАТ ПОКУПКИ ЧЕК 4 СМЕНА 1"}));
         sendItems({{"ЛОМ", 3000, Amount(1000, 1000), 2}});
       }},
      {"purchase return: close", 22, payments(0, 0), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(3, 7) + u16(1) + u16(4) + u64(3000) + u64(0));
         EXPECT_EQ(FrStatus::cash(), 133000u);
         EXPECT_TRUE(printedWithClosing({"ИТОГО 30.00", "НАЛИЧНЫМИ 30.00", "НДС 10% 3.00"}));
       }},
      {"operation type 4: open", 21, admin() + '\x04', 0,
       [&](const Answer&) {
         sendItems({{"УСЛУГА", 1000, Amount(1000, 1000), 3}});
       }},
      {"operation type 4: close", 22, payments(1000, 0), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(3, 8) + u16(1) + u16(5) + u64(1000) + u64(0));
         // Cash leaves the drawer, as the archive counts it.
         EXPECT_EQ(FrStatus::cash(), 132000u);
         EXPECT_EQ(FrStatus::receiptNumber(), 5);
       }},
      {"withdrawal: open", 164, admin(), 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"Выплата", "КАССИР ЦТО", "СМЕНА 1"}));
       }},
      {"withdrawal: close", 165, u64(10000), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(6, 9) + u16(1) + u64(122000));
         EXPECT_EQ(FrStatus::cash(), 122000u);
         EXPECT_EQ(FrStatus::lastShiftDocNumber(), 9u);
         EXPECT_EQ(record<Counters>(54), firstShiftCounters(1));
         EXPECT_EQ(record<Counters>(55), firstShiftCounters(1));  // one shift since registration
         EXPECT_EQ(record<GrossCounters>(56), firstShiftGross());
         EXPECT_EQ(sectionRecords(), firstShiftSections());
       }},
      {"shift close: open", 19, admin(), 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"Z-Отчет", "КАССИР ЦТО", "СМЕНА 1"}));
       }},
      {"shift close: close", 20, "", 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(2, 10) + u16(1));
         EXPECT_FALSE(FrStatus::testFlags(FrStatus::kShiftOpen));
         EXPECT_EQ(FrStatus::lastShiftDocNumber(), 10u);
         EXPECT_EQ(FrStatus::closeTime(), lastStored().dateTime());
         EXPECT_EQ(FrStatus::openDocNumber(), 2u);
         EXPECT_TRUE(
             printedWithClosing({"ИТОГИ СМЕНЫ", "ВНЕСЕНИЙ 1 НА 1000.00", "ВЫПЛАТ 1 НА 100.00",
                                 "ВСЕГО ЧЕКОВ 5", "НАЛ. В КАССЕ 1220.00", "ПРОДАЖ 1 НА 565.00",
                                 "НАЛИЧНЫМИ 500.00", "БЕЗНАЛИЧНЫМИ 65.00", "НДС 20% 32.50",
                                 "НДС 10% 10.00", "БЕЗ НДС 270.00", "ПОКУПОК 1 НА 200.00",
                                 "ВОЗВРАТОВ ПРОДАЖ 1 НА 60.00", "ВОЗВРАТОВ ПОКУПОК 1 НА 30.00"}));
         // The shift's counters stay until the next shift opens.
         EXPECT_EQ(record<Counters>(54), firstShiftCounters(1));
       }},
      {"re-registration: open", 8, admin(), 0, [&](const Answer&) { send(second.elements()); }},
      {"re-registration: preview", 32, second.closeData(), 0,
       [&](const Answer&) {
         // The counters since the last registration come with it.
         EXPECT_TRUE(
             printed({"УЛ. ЛЕНИНА 2", "ПРЕДВАРИТЕЛЬНАЯ ПЕЧАТЬ", "ИТОГО С ПОСЛЕДНЕЙ РЕГИСТРАЦИИ",
                      "СМЕН 1", "ВСЕГО ЧЕКОВ 5", "ФП 0000000000"}));
         EXPECT_TRUE(printed({"ФД 11 " + cp866ToUtf8(identityStore().modelData()->nameText()) +
                              " " + RegisterFixture::kSerial}));
         EXPECT_EQ(FrStatus::lastDocNumber(), 10u);
       }},
      {"re-registration: close", 9, second.closeData(), 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(1, 11));
         EXPECT_EQ(FrStatus::registrationCount(), 2);
         EXPECT_EQ(identityStore().regData()->registrationText(2), cp866("УЛ. ЛЕНИНА 2"));
         EXPECT_TRUE(
             printedWithClosing({"УЛ. ЛЕНИНА 2", "Отчет о фискализации/перерегистрации",
                                 "ИТОГО С ПОСЛЕДНЕЙ РЕГИСТРАЦИИ", "СМЕН 1", "ВНЕСЕНИЙ 1 НА 1000.00",
                                 "ВСЕГО ЧЕКОВ 5", "НАЛ. В КАССЕ 1220.00"}));
         // Counted afresh from the new registration; the drawer keeps its cash.
         Counters fresh;
         fresh.setCashInDrawer(122000);
         EXPECT_EQ(record<Counters>(55), fresh);
       }},
      {"archive close: open", 24, admin(), 0,
       [&](const Answer&) {
         EXPECT_TRUE(printed({"УЛ. ЛЕНИНА 2", "Отчет о закрытии архива", "КАССИР ЦТО"}));
       }},
      {"archive close: close", 25, "", 0,
       [&](const Answer& a) {
         EXPECT_EQ(a.data, storedAnswer(4, 12));
         EXPECT_TRUE(FrStatus::testFlags(FrStatus::kArchiveClosed));
         EXPECT_EQ(FrStatus::lastDocNumber(), 12u);
         EXPECT_LT(FrStatus::freeCapacity(), capacity + 1);
         EXPECT_TRUE(printedWithClosing({"ИТОГО С ПОСЛЕДНЕЙ РЕГИСТРАЦИИ", "ВСЕГО ЧЕКОВ 0",
                                         "ГРОСС ИТОГИ", "СМЕН 1", "ВНЕСЕНИЙ 1 НА 1000.00",
                                         "ВСЕГО ЧЕКОВ 5", "ПРОДАЖ 1 НА 565.00"}));
       }},
      // A closed archive takes no further document.
      {"shift open after the archive close", 17, admin(), 31, nullptr},
      {"registration after the archive close", 8, admin(), 31, nullptr},
      {"archive close after the archive close", 24, admin(), 31, nullptr},
      {"receipt after the archive close", 21, admin() + '\x00', 27, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    markPaper();
    const Answer a = call(step.code, step.payload);
    ASSERT_EQ(a.code, step.expected) << ::testing::PrintToString(a);
    if (step.check) step.check(a);
  }
  // Still closed after a restart.
  reg_.restart();
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kArchiveClosed));
  EXPECT_EQ(call(17, admin()).code, 31);
}

// A register registered and in its first shift, with a deposit and the
// sale behind it.
class OpenShiftTest : public RegisterScenarioTest {
 protected:
  void SetUp() override {
    RegisterScenarioTest::SetUp();
    if (IsSkipped()) return;
    fillTables();
    reg_.sealModel();
    reg_.registerDevice();
    reg_.openShift();
    ASSERT_EQ(call(162, admin()).code, 0);
    ASSERT_EQ(call(163, u64(100000)).code, 0);
    sell();
  }

  void sell() {
    ASSERT_EQ(call(21, admin() + '\x00').code, 0);
    sendItems(kSaleItems);
    ASSERT_EQ(call(22, payments(60000, 6500)).code, 0);
  }

  // Everything a host can read of the register's state.
  std::vector<std::string> observed() {
    return {FrStatus::statusBytes(), FrStatus::cycleBytes(), call(54).data,
            call(55).data,           call(56).data,          call(57).data};
  }

  std::string storeFile() { return testing::readFile(reg_.board().nvPath("STORAGE.INT")); }
};

TEST_F(OpenShiftTest, ARestartInTheShiftFindsTheSameState) {
  const std::vector<std::string> before = observed();
  EXPECT_EQ(FrStatus::receiptNumber(), 1);
  reg_.restart();
  EXPECT_EQ(observed(), before);
  // Numbering goes on where it stopped.
  ASSERT_EQ(call(21, admin() + '\x00').code, 0);
  sendItems({kSaleItems[0]});
  const Answer a = call(22, payments(0, 0));
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.data, storedAnswer(3, 5) + u16(1) + u16(2) + u64(12000) + u64(0));
}

TEST_F(OpenShiftTest, ALostCounterStoreIsRebuiltWithAWarning) {
  ASSERT_EQ(call(19, admin()).code, 0);
  ASSERT_EQ(call(20).code, 0);  // a shift close goes into the store
  const std::string store = storeFile();
  ASSERT_FALSE(store.empty());
  const std::vector<std::string> before = observed();

  ASSERT_TRUE(std::filesystem::remove(reg_.board().nvPath("STORAGE.INT")));
  markPaper();
  reg_.restart();
  // (The double-size lines wrap on paper.)
  EXPECT_TRUE(printed({"ВНИМАНИЕ!", "ИДЕТ ФОРМИРОВАНИЕ", "ХРАНИЛИЩА!", "ПРИВЕТСТВИЯ!",
                       "--- cut ---", std::string("ЗН ") + RegisterFixture::kSerial}));
  EXPECT_EQ(storeFile(), store);
  EXPECT_EQ(observed(), before);

  // A store that is there is not rebuilt, and nothing warns.
  markPaper();
  reg_.restart();
  EXPECT_FALSE(printed({"ВНИМАНИЕ!"}));
  EXPECT_EQ(observed(), before);
}

TEST_F(OpenShiftTest, ACloseWhoseStoreFailsStaysOpenAndIsStoredOnce) {
  const Counters shift = record<Counters>(54);
  // The archive's writes of a receipt: the body, its descriptor slot, then
  // the shift counters; each in turn fails.
  for (int skip = 0; skip < 3; ++skip) {
    SCOPED_TRACE(skip);
    ASSERT_EQ(call(21, admin() + '\x00').code, 0);
    sendItems({kSaleItems[1]});
    reg_.board().failNthWrite(skip + 1, "V0XD24TX");
    EXPECT_EQ(call(22, payments(0, 0)).code, 5);
    reg_.board().clearFaults();
    EXPECT_EQ(FrStatus::openDocType(), 3);
    EXPECT_EQ(call(176).code, 0);
    EXPECT_EQ(FrStatus::lastDocNumber(), 4u);
    EXPECT_EQ(record<Counters>(54), shift);
    // The document is still there to close again, or to cancel.
    EXPECT_EQ(call(6).code, 0);
  }
  ASSERT_EQ(call(21, admin() + '\x00').code, 0);
  sendItems({kSaleItems[1]});
  reg_.board().failNthWrite(2, "V0XD24TX");
  EXPECT_EQ(call(22, payments(0, 0)).code, 5);
  reg_.board().clearFaults();
  const Answer a = call(22, payments(0, 0));
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.data, storedAnswer(3, 5) + u16(1) + u16(2) + u64(10000) + u64(0));
  Counters expected = shift;
  expected.setReceiptsCount(2);
  expected.setCashInDrawer(shift.cashInDrawer() + 10000);
  expected.block(0).setCount(2);
  expected.block(0).setTotal(shift.block(0).total() + 10000);
  expected.block(0).setCash(shift.block(0).cash() + 10000);
  expected.block(0).setTax(2, shift.block(0).tax(2) + 1000);
  EXPECT_EQ(record<Counters>(54), expected);
  // The next document takes the next number.
  ASSERT_EQ(call(164, admin()).code, 0);
  ASSERT_EQ(call(165, u64(100)).code, 0);
  EXPECT_EQ(lastStored().number(), 6u);
}

TEST_F(OpenShiftTest, CloseRefusals) {
  EXPECT_EQ(call(22, payments(0, 0)).code, 29);
  ASSERT_EQ(call(21, admin() + '\x00').code, 0);
  sendItems({kSaleItems[0]});
  // The wrong close command leaves the receipt open.
  EXPECT_EQ(call(20).code, 30);
  EXPECT_EQ(call(9, Registration().closeData()).code, 30);
  EXPECT_EQ(FrStatus::openDocType(), 3);
  // A payment missing: 37 and the tag, the receipt stays open.
  EXPECT_EQ(call(22, u64(0)), (Answer{37, "\x49\x2B"}));
  // A clock set back before the last document.
  const int64_t now = reg_.board().now();
  reg_.board().setClock(FrStatus::lastDocTime() - 60);
  EXPECT_EQ(call(22, payments(0, 0)).code, 23);
  reg_.board().setClock(now);
  EXPECT_EQ(call(176).code, 0);
  // No cashier name: 37 with 11021 (bytes 0D 2B).
  ASSERT_EQ(call(6).code, 0);
  ASSERT_EQ(call(19, admin()).code, 0);
  ASSERT_EQ(call(7, TlvTag(11021, "").serialize()).code, 0);
  EXPECT_EQ(call(20), (Answer{37, "\x0D\x2B"}));
  EXPECT_EQ(FrStatus::openDocType(), 2);
  // A printer without paper at the close drops the document.
  reg_.setPrinterState("paper-out");
  EXPECT_EQ(call(20).code, 54);
  EXPECT_EQ(FrStatus::openDocType(), 0);
  EXPECT_EQ(call(176).code, 29);
}

TEST_F(OpenShiftTest, PreviewRefusals) {
  EXPECT_EQ(call(32, Registration().closeData()).code, 29);
  ASSERT_EQ(call(21, admin() + '\x00').code, 0);
  EXPECT_EQ(call(32, Registration().closeData()).code, 30);
  ASSERT_EQ(call(6).code, 0);
  ASSERT_EQ(call(19, admin()).code, 0);
  ASSERT_EQ(call(20).code, 0);
  ASSERT_EQ(call(8, admin()).code, 0);
  send(Registration().elements());
  // Without the numbers: the taxpayer number is missing (11018, 0A 2B).
  markPaper();
  EXPECT_EQ(call(32, "short"), (Answer{37, "\x0A\x2B"}));
  EXPECT_EQ(reg_.paperSince(mark_), "");
  const int64_t now = reg_.board().now();
  reg_.board().setClock(FrStatus::lastDocTime() - 60);
  EXPECT_EQ(call(32, Registration().closeData()).code, 23);
  reg_.board().setClock(now);
  EXPECT_EQ(FrStatus::openDocType(), 1);
}

TEST(RegisterWithoutCard, DocumentsAreRefusedByTheCardChecks) {
  RegisterFixture reg;
  std::filesystem::remove_all(reg.dir().file("card"));
  reg.restart();
  reg.sealModel();
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive));
  // Without an archive there is no room for documents: the capacity
  // conditions answer before the card flags for the types that have one.
  EXPECT_EQ(FrStatus::freeCapacity(), 0u);
  EXPECT_EQ(reg.call(8, RegisterFixture::admin()).code, 6);
  EXPECT_EQ(reg.call(17, RegisterFixture::admin()).code, 6);
  EXPECT_EQ(reg.call(24, RegisterFixture::admin()).code, 15);
  EXPECT_EQ(reg.call(9, Registration().closeData()).code, 29);
  EXPECT_EQ(reg.call(54).code, 5);
}

}  // namespace
}  // namespace fr
