// The report commands on a whole register: documents are made through the
// host commands, then reports, control tapes and copies are printed on the
// virtual printer and read back from its text roll. Where a printer must
// fail at a chosen piece, a reports worker on the same archive prints to a
// scripted printer instead.
#include "workers/reports_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "core/status.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/text_style.h"
#include "records/doc_descriptor.h"
#include "storage/archive_layout.h"
#include "tables/cashier.h"
#include "tables/item_attachment.h"
#include "tables/section.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/scripted_printer.h"

namespace fr {
namespace {

using testing::Answer;
using testing::Item;
using testing::le16;
using testing::le32;
using testing::le64;
using testing::RegisterFixture;

constexpr int64_t kDay = 86400;
constexpr int64_t kFirstDay = 1767261600;  // 01.01.2026, 10:00 UTC

// Cashiers of the table besides the administrator.
struct Login {
  uint8_t number;
  uint32_t password;
  uint16_t rights;
};
constexpr Login kTapeCashier{1, 1111, 0x0013};    // receipts, reports, shifts
constexpr Login kReportCashier{2, 2222, 0x0002};  // reports only
constexpr Login kSalesCashier{4, 4444, 0x0011};   // no reports

std::string header(const Login& c) {
  return RegisterFixture::cashierHeader(c.number, c.password);
}

std::string timeText(uint32_t t) {
  return formatTime(t, "%d.%m.%Y %H:%M:%S");
}

// The roll's lines as a reader sees them: the layout's runs of spaces
// squeezed to one, and none at either end.
std::vector<std::string> lines(const std::string& roll) {
  std::vector<std::string> out;
  std::istringstream in(roll);
  for (std::string line; std::getline(in, line);) {
    std::string squeezed;
    for (char c : line) {
      if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed.push_back(c);
    }
    if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    out.push_back(squeezed);
  }
  return out;
}

bool hasLine(const std::string& roll, const std::string& want) {
  for (const std::string& line : lines(roll)) {
    if (line == want) return true;
  }
  return false;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

class ReportsWorkerTest : public ::testing::Test {
 protected:
  // The register prints on the virtual printer through a pseudo-terminal.
  void SetUp() override {
    FR_SKIP_WITHOUT_LINE_SETTINGS();
    reg_.board().setClock(kFirstDay);
    reg_.sealModel();
    size_t mark = reg_.paper().size();
    reg_.registerDevice();
    registrationPrint_ = reg_.paperSince(mark);
    for (const Login& c : {kTapeCashier, kReportCashier, kSalesCashier}) {
      Cashier entry;
      entry.number = c.number;
      entry.password = c.password;
      entry.rights = c.rights;
      entry.name = cp866("Петрова");
      ASSERT_TRUE(writeCashier(entry));
    }
    Section vegetables;
    vegetables.number = 2;
    vegetables.name = cp866("ОВОЩИ");
    ASSERT_TRUE(writeSection(vegetables));
  }

  // ---- documents, as the host makes them

  // Opens shift n+1 (and prints it); the print of the shift open.
  std::string openShift() {
    const size_t mark = reg_.paper().size();
    reg_.openShift();
    return reg_.paperSince(mark);
  }
  std::string closeShift() {
    const size_t mark = reg_.paper().size();
    EXPECT_EQ(reg_.call(19, RegisterFixture::admin()).code, 0);
    EXPECT_EQ(reg_.call(20).code, 0);
    return reg_.paperSince(mark);
  }
  // A receipt of the operation type from items and attachment texts in the
  // order given, paid in cash; its print.
  std::string receipt(const std::vector<TlvTag>& elements, int64_t cash, uint8_t type = 0) {
    const size_t mark = reg_.paper().size();
    EXPECT_EQ(reg_.call(21, RegisterFixture::admin() + static_cast<char>(type)).code, 0);
    for (const TlvTag& e : elements) EXPECT_EQ(reg_.call(7, e.serialize()).code, 0);
    EXPECT_EQ(reg_.call(22, testing::payments(cash, 0)).code, 0);
    return reg_.paperSince(mark);
  }
  std::string cash(bool deposit, int64_t amount) {
    const size_t mark = reg_.paper().size();
    EXPECT_EQ(reg_.call(deposit ? 162 : 164, RegisterFixture::admin()).code, 0);
    EXPECT_EQ(reg_.call(deposit ? 163 : 165, le64(static_cast<uint64_t>(amount))).code, 0);
    return reg_.paperSince(mark);
  }
  static TlvTag item(const std::string& name, int64_t price, uint8_t section = 0) {
    Item i;
    i.name = name;
    i.price = price;
    i.section = section;
    return i.element();
  }
  static TlvTag attachment(const std::string& utf8) {
    return TlvTag(ItemAttachment::kTextTag, cp866(utf8));
  }

  // Shift 1: a sale with two items and texts around them (document 3), a
  // deposit (4), a withdrawal (5) and another sale (6).
  void ordinaryShift() {
    shiftOpenPrint_ = openShift();
    saleWithTexts_ = receipt({attachment("ДИСКОНТНАЯ КАРТА"), item("Хлеб", 4500, 2),
                              attachment("АКЦИЯ"), item("Молоко", 8000)},
                             20000);
    cash(true, 50000);
    cash(false, 10000);
    receipt({item("Сыр", 30000, 2)}, 30000);
  }

  // ---- the report commands

  Answer report(uint8_t kind, const std::string& args = "") {
    return reg_.call(177, header(kReportCashier) + static_cast<char>(kind) + args);
  }
  Answer tape(const std::string& rest = "") { return reg_.call(58, header(kTapeCashier) + rest); }
  Answer copyOf(uint32_t n) { return reg_.call(178, header(kReportCashier) + le32(n)); }

  // What the command printed on the roll, and its answer in *answer.
  template <class Command>
  std::string printedBy(Command command, Answer* answer) {
    const size_t mark = reg_.paper().size();
    *answer = command();
    return reg_.paperSince(mark);
  }

  std::string modelName() const { return cp866ToUtf8(identityStore().modelData()->nameText()); }
  std::string closingLine() const { return modelName() + " " + RegisterFixture::kSerial; }
  // The registration footer's lines.
  static std::string taxpayerLine() { return "ИНН " + testing::Registration().taxpayerNumber; }
  static std::string registrationLine() {
    return "ФН " + testing::Registration().registrationNumber;
  }
  static std::string separator() {
    return std::string(ReportsWorker::titleStyle().charsPerLine(), '-');
  }

  RegisterFixture reg_;
  std::string registrationPrint_;
  std::string shiftOpenPrint_;
  std::string saleWithTexts_;
};

// ------------------------------------------------------------ the header

TEST_F(ReportsWorkerTest, HeaderAndRightsAreCheckedFirst) {
  ordinaryShift();
  struct Case {
    const char* name;
    uint8_t code;
    std::string payload;
    int answer;
  };
  const std::string kind1 = "\x01";
  const std::string doc3 = le32(3);
  const Case cases[] = {
      {"58 empty", 58, "", 19},
      {"177 four bytes", 177, std::string(4, '\x01'), 19},
      {"178 cashier 0", 178, RegisterFixture::cashierHeader(0, 0) + doc3, 19},
      {"177 cashier 21", 177, RegisterFixture::cashierHeader(21, 1) + kind1, 19},
      {"58 wrong password", 58, RegisterFixture::cashierHeader(1, 1112), 18},
      {"177 wrong password", 177, RegisterFixture::cashierHeader(2, 1) + kind1, 18},
      {"58 reports only", 58, header(kReportCashier), 16},
      {"58 sales only", 58, header(kSalesCashier), 16},
      {"177 sales only", 177, header(kSalesCashier) + kind1, 16},
      {"178 sales only", 178, header(kSalesCashier) + doc3, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = reg_.paper().size();
    EXPECT_EQ(reg_.call(c.code, c.payload), (Answer{c.answer, ""}));
    EXPECT_EQ(reg_.paperSince(mark), "");
  }
  // The same cashiers pass where their rights suffice.
  EXPECT_EQ(report(1).code, 0);
  EXPECT_EQ(reg_.call(178, header(kReportCashier) + doc3).code, 0);
  EXPECT_EQ(tape().code, 0);
}

// ----------------------------------------------------------------- 177

TEST_F(ReportsWorkerTest, ReportDataIsCheckedAroundThePrinterStatus) {
  ordinaryShift();
  struct Case {
    const char* name;
    const char* printer;
    std::string rest;  // after the header
    int answer;
  };
  const Case cases[] = {
      {"only the header", "ready", "", 22},
      {"kind 7", "ready", "\x07", 30},
      {"kind 0", "ready", std::string(1, '\0'), 30},
      {"kind 6, three bytes", "ready", "\x06" + std::string(3, '\x01'), 22},
      {"kind 6, five bytes", "ready", "\x06" + std::string(5, '\x01'), 22},
      {"kind 5, seven bytes", "ready", "\x05" + std::string(7, '\x01'), 22},
      {"kind 5, nine bytes", "ready", "\x05" + std::string(9, '\x01'), 22},
      // The length of the data is checked before the printer, the kind after.
      {"paper out, only the header", "paper-out", "", 22},
      {"paper out, kind 1", "paper-out", "\x01", 54},
      {"paper out, kind 7", "paper-out", "\x07", 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg_.setPrinterState(c.printer);
    const size_t mark = reg_.paper().size();
    EXPECT_EQ(reg_.call(177, header(kReportCashier) + c.rest), (Answer{c.answer, ""}));
    EXPECT_EQ(reg_.paperSince(mark), "");
  }
}

TEST_F(ReportsWorkerTest, ReportsNeedAUsableArchiveAndAShift) {
  // Registered, but no shift was ever opened.
  const std::string range = le16(1) + le16(2);
  const std::string period = le32(0) + le32(UINT32_MAX);
  for (uint8_t kind = 1; kind <= 6; ++kind) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string args = kind == 5 ? period : kind == 6 ? range : "";
    EXPECT_EQ(report(kind, args), (Answer{17, ""}));
  }
  EXPECT_EQ(reg_.paper().find("X-Отчет"), std::string::npos);

  ordinaryShift();
  FrStatus::raiseFlags(FrStatus::kArchiveClosed);
  EXPECT_EQ(report(1), (Answer{31, ""}));
  EXPECT_EQ(tape(), (Answer{31, ""}));
  FrStatus::clearFlags(FrStatus::kArchiveClosed);
  FrStatus::raiseFlags(FrStatus::kForeignArchive);
  EXPECT_EQ(report(3), (Answer{32, ""}));
}

TEST_F(ReportsWorkerTest, WithoutACardThereIsNoArchiveToReportFrom) {
  ordinaryShift();
  std::filesystem::remove_all(reg_.dir().file("card"));
  reg_.restart();
  ASSERT_EQ(reg_.core().storage(), nullptr);
  EXPECT_EQ(report(1), (Answer{15, ""}));
  EXPECT_EQ(tape(), (Answer{15, ""}));
  EXPECT_EQ(copyOf(3), (Answer{5, ""}));
}

TEST_F(ReportsWorkerTest, UnreadableArchiveRecordsAnswer5) {
  ordinaryShift();
  using L = ArchiveLayout;
  DocDescriptor withdrawal;
  ASSERT_TRUE(reg_.core().storage()->readDescriptor(5, &withdrawal));
  // Past the body's type byte: its elements are read from there.
  const uint64_t withdrawalBody = withdrawal.bodyOffset() + 1;
  struct Case {
    const char* name;
    uint64_t offset;  // of a byte of the archive that cannot be read
    uint8_t code;
    std::string rest;
    Answer answer;
  };
  const Case cases[] = {
      {"X-report, shift counters", L::kShiftCountersOffset, 177, "\x01", {5, ""}},
      {"tape, shift counters", L::kShiftCountersOffset, 58, "", {5, ""}},
      {"counters since registration", L::kRegistrationCountersOffset, 177, "\x02", {5, ""}},
      {"gross counters", L::kGrossCountersOffset, 177, "\x03", {5, ""}},
      {"section totals", L::kSectionCountersOffset, 177, "\x04", {5, ""}},
      // A descriptor the tape cannot read ends it without continuation data;
      // a document it cannot load tells how far it got.
      {"tape, descriptor of 4", *L::slotOffset(0, 4), 58, "", {5, ""}},
      {"tape, body of 5", withdrawalBody, 58, "", {5, le32(4)}},
      {"continued tape, body of 5", withdrawalBody, 58, le32(5), {5, le32(0)}},
      {"copy, body of 5", withdrawalBody, 178, le32(5), {5, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg_.board().failReadsAt("V0XD24TX", c.offset);
    const std::string login = c.code == 58 ? header(kTapeCashier) : header(kReportCashier);
    EXPECT_EQ(reg_.call(c.code, login + c.rest), c.answer);
    reg_.board().clearFaults();
  }
}

TEST_F(ReportsWorkerTest, XReportOfAnOpenAndOfAClosedShift) {
  ordinaryShift();
  const uint32_t opened = FrStatus::openTime();
  Answer answer;
  std::string roll = printedBy([&] { return report(1); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  EXPECT_TRUE(testing::printedInOrder(
      roll, {"ООО РОМАШКА", "МОСКВА", "УЛ. ЛЕНИНА 1", "X-Отчет", "СМЕНА 1",
             "ОТКРЫТА " + timeText(opened), "ИТОГИ СМЕНЫ", "ВНЕСЕНИЙ 1 НА 500.00",
             "ВЫПЛАТ 1 НА 100.00", "ВСЕГО ЧЕКОВ 2", "НАЛ. В КАССЕ 825.00", "ПРОДАЖ 2 НА 425.00",
             taxpayerLine(), registrationLine(), closingLine(), "--- cut ---"}));
  EXPECT_EQ(roll.find("ЗАКРЫТА"), std::string::npos);
  EXPECT_EQ(roll.find("ИТОГИ ПО ОТДЕЛАМ"), std::string::npos);
  EXPECT_EQ(count(roll, "--- cut ---"), 1);

  reg_.board().setClock(kFirstDay + 3600);
  closeShift();
  roll = printedBy([&] { return report(1); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  EXPECT_TRUE(
      testing::printedInOrder(roll, {"X-Отчет", "СМЕНА 1", "ОТКРЫТА " + timeText(opened),
                                     "ЗАКРЫТА " + timeText(FrStatus::closeTime()), "ИТОГИ СМЕНЫ"}));
}

TEST_F(ReportsWorkerTest, XReportWithSectionTotals) {
  ordinaryShift();
  Answer answer;
  const std::string roll = printedBy([&] { return report(4); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  // Bread and cheese were sold in section 2; the milk in section 1, the
  // receipt's own when an item names none.
  EXPECT_TRUE(testing::printedInOrder(
      roll, {"X-Отчет", "ИТОГИ СМЕНЫ", "ИТОГИ ПО ОТДЕЛАМ", "ОТДЕЛ 1", "ПРОДАЖ НА 80.00",
             "ОТДЕЛ 2 ОВОЩИ", "ПРОДАЖ НА 345.00", "ПОКУПОК НА 0.00", "ВОЗВРАТОВ ПРОДАЖ НА 0.00",
             "ВОЗВРАТОВ ПОКУПОК НА 0.00", taxpayerLine(), closingLine()}));
  EXPECT_EQ(count(roll, "ОТДЕЛ "), 2);
}

TEST_F(ReportsWorkerTest, CountersSinceRegistrationAndGrossCounters) {
  ordinaryShift();
  closeShift();
  openShift();
  receipt({item("Чай", 12000)}, 12000);
  struct Case {
    uint8_t kind;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {2,
       {"ООО РОМАШКА", "ИТОГО С ПОСЛЕДНЕЙ РЕГИСТРАЦИИ", "СМЕН 2", "ВНЕСЕНИЙ 1 НА 500.00",
        "ВСЕГО ЧЕКОВ 3", "НАЛ. В КАССЕ 945.00", "ПРОДАЖ 3 НА 545.00", taxpayerLine(), closingLine(),
        "--- cut ---"}},
      // The gross counters run with every document; their shift count is the
      // number of the last shift opened.
      {3,
       {"ООО РОМАШКА", "ГРОСС ИТОГИ", "СМЕН 2", "ВНЕСЕНИЙ 1 НА 500.00", "ВЫПЛАТ 1 НА 100.00",
        "ВСЕГО ЧЕКОВ 3", "ПРОДАЖ 3 НА 545.00", taxpayerLine(), closingLine(), "--- cut ---"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Answer answer;
    const std::string roll = printedBy([&] { return report(c.kind); }, &answer);
    EXPECT_EQ(answer, (Answer{0, ""}));
    EXPECT_TRUE(testing::printedInOrder(roll, c.expected));
    EXPECT_EQ(roll.find("X-Отчет"), std::string::npos);
  }
}

// Shifts 1 … 9, each on its own day, with a sale of n × 10.00 in shift n.
class ShiftHistoryTest : public ReportsWorkerTest {
 protected:
  void SetUp() override {
    ReportsWorkerTest::SetUp();
    if (IsSkipped()) return;
    for (int n = 1; n <= 9; ++n) {
      reg_.board().setClock(kFirstDay + n * kDay);
      openShift();
      receipt({item("Товар", n * 1000)}, n * 1000);
      reg_.board().setClock(kFirstDay + n * kDay + 3600);
      closeShift();
      closeTimes_[n] = FrStatus::closeTime();
    }
  }
  uint32_t closeTimes_[10] = {};
};

TEST_F(ShiftHistoryTest, ShiftRangeInEitherOrder) {
  Answer answer;
  const std::string forward = printedBy([&] { return report(6, le16(5) + le16(9)); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  const std::string backward = printedBy([&] { return report(6, le16(9) + le16(5)); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  EXPECT_EQ(backward, forward);
  // Shifts 5 … 9 sold 35 × 10.00.
  EXPECT_TRUE(testing::printedInOrder(
      forward, {"ООО РОМАШКА", "ОТЧЕТ ПО ДИАПАЗОНУ СМЕН", "СМЕНЫ С 5 " + timeText(closeTimes_[5]),
                "ПО 9 " + timeText(closeTimes_[9]), "ГРОСС ИТОГИ", "СМЕН 5", "ВСЕГО ЧЕКОВ 5",
                "ПРОДАЖ 5 НА 350.00", taxpayerLine(), closingLine(), "--- cut ---"}));

  // No shift was closed in 10 … 20.
  const std::string nothing = printedBy([&] { return report(6, le16(20) + le16(10)); }, &answer);
  EXPECT_EQ(answer, (Answer{17, ""}));
  EXPECT_EQ(nothing, "");
}

TEST_F(ShiftHistoryTest, PeriodReportTakesTheEarlierTimeFirst) {
  // From just before shift 3's close to just after shift 6's, given late
  // first.
  const uint32_t from = closeTimes_[3] - 60;
  const uint32_t to = closeTimes_[6] + 60;
  Answer answer;
  const std::string roll = printedBy([&] { return report(5, le32(to) + le32(from)); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  EXPECT_TRUE(testing::printedInOrder(
      roll, {"ООО РОМАШКА", "ОТЧЕТ ЗА ПЕРИОД",
             // the period's line is wider than the paper
             "С " + timeText(from), "ПО " + timeText(to), "СМЕНЫ С 3 " + timeText(closeTimes_[3]),
             "ПО 6 " + timeText(closeTimes_[6]), "ГРОСС ИТОГИ", "СМЕН 4", "ПРОДАЖ 4 НА 180.00",
             taxpayerLine(), closingLine()}));

  const std::string nothing =
      printedBy([&] { return report(5, le32(closeTimes_[9] + 60) + le32(UINT32_MAX)); }, &answer);
  EXPECT_EQ(answer, (Answer{17, ""}));
  EXPECT_EQ(nothing, "");
}

// ---------------------------------------------------------- control tape

TEST_F(ReportsWorkerTest, ControlTapeOfTheShift) {
  ordinaryShift();
  const uint32_t opened = FrStatus::openTime();
  Answer answer;
  // A rest of any length but 4 is no start number.
  const std::string roll = printedBy([&] { return tape(std::string(3, '\x09')); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  EXPECT_TRUE(testing::printedInOrder(
      roll, {"ООО РОМАШКА", "КОНТРОЛЬНАЯ ЛЕНТА", "СМЕНА 1", "ОТКРЫТА " + timeText(opened),
             "ИТОГИ СМЕНЫ", "ВСЕГО ЧЕКОВ 2", separator(),
             // document 3: brief header, items, brief footer
             "КАССИР ЦТО", "ПРОДАЖА ЧЕК 1 ФД 3", "Хлеб", "Молоко", "ИТОГО 125.00",
             "НАЛИЧНЫМИ 200.00", separator(),
             // documents 4 and 5
             "Внесение ФД 4", "КАССИР ЦТО", "НАЛ. 500.00", separator(), "Выплата ФД 5",
             "НАЛ. 100.00", separator(),
             // document 6
             "ПРОДАЖА ЧЕК 2 ФД 6", "Сыр", "ИТОГО 300.00", separator(), taxpayerLine(),
             registrationLine(), closingLine(), "--- cut ---"}));
  // The shift open is passed over; the tape shows items, not the texts.
  EXPECT_EQ(roll.find("Открытие смены"), std::string::npos);
  EXPECT_EQ(roll.find("АКЦИЯ"), std::string::npos);
  EXPECT_EQ(count(roll, "--- cut ---"), 1);
  EXPECT_EQ(count(roll, separator()), 5);
}

TEST_F(ReportsWorkerTest, ControlTapeWithNothingToPrint) {
  ordinaryShift();
  EXPECT_EQ(FrStatus::lastDocNumber(), 6u);
  struct Case {
    const char* name;
    std::string rest;
  };
  // After the shift was closed and the next one opened, the new shift holds
  // nothing yet.
  closeShift();
  openShift();
  const Case cases[] = {
      {"new shift", ""},
      {"start at the shift open", le32(FrStatus::openDocNumber())},
      {"start after the last document", le32(FrStatus::lastDocNumber() + 1)},
      {"start far beyond", le32(100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer;
    EXPECT_EQ(printedBy([&] { return tape(c.rest); }, &answer), "");
    EXPECT_EQ(answer, (Answer{17, ""}));
  }
}

// A printer played on a pseudo-terminal behind a reports worker on the
// register's own archive, for printer failures at a chosen piece.
class ScriptedReports {
 public:
  explicit ScriptedReports(RegisterFixture& reg)
      : reg_(reg), link_(printer_.line(), [](std::chrono::milliseconds) {}) {
    printer_.answerAlways('\0');
    link_.ensureOpen();
  }

  Answer run(uint8_t code, const std::string& payload) {
    CoreTransaction t;
    t.setCommand(code);
    t.setPayload(payload);
    const CoreApiResult r = ReportsWorker(reg_.board(), reg_.core().storage(), link_).execute(t);
    return {r.code(), r.data()};
  }

  // Runs the command once on a ready printer to learn how many status
  // requests come before the piece holding marker, then again with a printer
  // that reports paper out at the status request after that piece, or after
  // the piece `before` pieces earlier (only there when once, else from there
  // on). The second run's answer; *printed receives what it sent.
  Answer failAt(uint8_t code, const std::string& payload, const std::string& marker, int before,
                bool once, std::string* printed) {
    printer_.answerAlways('\0');
    size_t start = printer_.received().size();
    EXPECT_EQ(run(code, payload).code, 0);
    const std::string dry = printer_.received().substr(start);
    const size_t at = dry.find(marker);
    EXPECT_NE(at, std::string::npos);
    const int failing =
        printer_.requests() + count(dry.substr(0, at), test::kStatusRequest) + 1 - before;
    printer_.setScript([failing, once](int n) {
      const bool fails = once ? n == failing : n >= failing;
      return std::string(1, fails ? '\x0C' : '\0');
    });
    start = printer_.received().size();
    Answer answer = run(code, payload);
    *printed = printer_.received().substr(start);
    printer_.answerAlways('\0');
    return answer;
  }

 private:
  RegisterFixture& reg_;
  test::ScriptedPrinter printer_;
  PrinterLink link_;
};

TEST_F(ReportsWorkerTest, ControlTapeStoppedByThePrinterAndContinued) {
  openShift();  // document 2
  // Documents 3 … 118 alternate sales and deposits; 119 is a deposit, 120 a
  // sale.
  for (uint32_t n = 3; n <= 118; ++n) {
    if (n % 2 == 1) {
      receipt({item("Товар", 100)}, 100);
    } else {
      cash(true, 100);
    }
  }
  cash(true, 700);
  receipt({item("Последний", 12000)}, 12000);
  ASSERT_EQ(FrStatus::lastDocNumber(), 120u);

  ScriptedReports scripted(reg_);
  std::string printed;
  const Answer stopped =
      scripted.failAt(58, header(kTapeCashier), cp866("ФД 120"), 0, false, &printed);
  EXPECT_EQ(stopped, (Answer{54, std::string("\x77\x00\x00\x00", 4)}));
  EXPECT_NE(printed.find(cp866("ФД 119")), std::string::npos);
  EXPECT_EQ(printed.find(cp866("Последний")), std::string::npos);
  EXPECT_EQ(printed.find(cp866("ИНН")), std::string::npos);

  // The host goes on from the document after the last one printed in full.
  reg_.setPrinterState("ready");
  Answer answer;
  const std::string rest = printedBy([&] { return tape(le32(0x77 + 1)); }, &answer);
  EXPECT_EQ(answer, (Answer{0, ""}));
  EXPECT_TRUE(testing::printedInOrder(
      rest,
      {"ООО РОМАШКА", "КОНТРОЛЬНАЯ ЛЕНТА", "(ПРОДОЛЖЕНИЕ)", separator(), "ПРОДАЖА ЧЕК 59 ФД 120",
       "Последний", "ИТОГО 120.00", separator(), taxpayerLine(), closingLine(), "--- cut ---"}));
  EXPECT_EQ(rest.find("ФД 119"), std::string::npos);
  EXPECT_EQ(rest.find("ИТОГИ СМЕНЫ"), std::string::npos);
  EXPECT_FALSE(hasLine(rest, "СМЕНА 1"));
}

TEST_F(ReportsWorkerTest, OnlyExaminedPiecesEndAReport) {
  ordinaryShift();
  ScriptedReports scripted(reg_);
  const std::string closing = identityStore().modelData()->nameText();
  struct Case {
    const char* name;
    uint8_t code;
    std::string rest;
    std::string marker;  // in the piece at which the printer fails ...
    int before;          // ... or this many pieces before it
    bool once;
    Answer answer;
    bool closed;  // the closing line went out
  };
  const Case cases[] = {
      // The title and the shift line are not examined: the report goes on.
      {"X-report title", 177, "\x01", cp866("X-Отчет"), 0, true, {0, ""}, true},
      {"X-report shift line", 177, "\x01", cp866("СМЕНА "), 0, true, {0, ""}, true},
      {"X-report header", 177, "\x01", cp866("X-Отчет"), 1, false, {54, ""}, false},
      {"X-report counters", 177, "\x01", cp866("ИТОГИ СМЕНЫ"), 0, false, {54, ""}, false},
      {"section totals", 177, "\x04", cp866("ИТОГИ ПО ОТДЕЛАМ"), 0, false, {54, ""}, false},
      {"gross counters", 177, "\x03", cp866("ГРОСС ИТОГИ"), 0, false, {54, ""}, false},
      // The registration footer is not examined in a report; the closing
      // line is, and its code is the answer.
      {"report footer", 177, "\x02", cp866("ИНН"), 0, true, {0, ""}, true},
      {"report closing line", 177, "\x02", closing, 0, false, {54, ""}, true},
      // Before its document loop the tape answers without data.
      {"tape heading counters", 58, "", cp866("ИТОГИ СМЕНЫ"), 0, false, {54, ""}, false},
      {"tape first receipt", 58, "", cp866("ФД 3"), 0, false, {54, le32(0)}, false},
      {"tape separator after 4", 58, "", cp866("Выплата"), 1, false, {54, le32(4)}, false},
      {"tape footer", 58, "", cp866("ИНН"), 0, false, {54, le32(6)}, false},
      {"tape closing line", 58, "", closing, 0, false, {54, le32(6)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string login = c.code == 58 ? header(kTapeCashier) : header(kReportCashier);
    std::string printed;
    EXPECT_EQ(scripted.failAt(c.code, login + c.rest, c.marker, c.before, c.once, &printed),
              c.answer);
    EXPECT_EQ(printed.find(closing) != std::string::npos, c.closed);
  }
}

// --------------------------------------------------------------- copies

TEST_F(ReportsWorkerTest, CopyDataAndNumbers) {
  ordinaryShift();
  struct Case {
    const char* name;
    const char* printer;
    std::string rest;
    int answer;
  };
  const Case cases[] = {
      {"no number", "ready", "", 22},
      {"three bytes", "ready", std::string(3, '\x01'), 22},
      {"five bytes", "ready", le32(3) + "x", 22},
      {"after the last", "ready", le32(7), 17},
      {"number 0", "ready", le32(0), 5},
      {"paper out", "paper-out", le32(3), 54},
      {"paper out, bad length", "paper-out", "", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg_.setPrinterState(c.printer);
    const size_t mark = reg_.paper().size();
    EXPECT_EQ(reg_.call(178, header(kReportCashier) + c.rest), (Answer{c.answer, ""}));
    EXPECT_EQ(reg_.paperSince(mark), "");
  }
}

// A copy prints what the document printed when it was made, with the copy
// mark after its opening block.
TEST_F(ReportsWorkerTest, CopyEqualsTheOriginalWithTheCopyMark) {
  ordinaryShift();                                // 2 … 6
  const std::string deposit = cash(true, 12345);  // 7
  const std::string returned =
      receipt({item("Молоко", 8000), attachment("ВОЗВРАТ ПО ЧЕКУ 1")}, 8000, 2);  // 8
  const std::string shiftClose = closeShift();                                    // 9
  // The archive is closed last; its documents can still be copied.
  const size_t mark = reg_.paper().size();
  EXPECT_EQ(reg_.call(24, RegisterFixture::admin()).code, 0);
  EXPECT_EQ(reg_.call(25).code, 0);  // 10
  const std::string archiveClose = reg_.paperSince(mark);
  struct Case {
    const char* name;
    uint32_t number;
    const std::string& original;
    std::string beforeMark;  // the last line of the opening block
  };
  const Case cases[] = {
      {"registration", 1, registrationPrint_, "КАССИР ЦТО"},
      {"shift open", 2, shiftOpenPrint_, "НАЛ. В КАССЕ 0.00"},
      {"sale with texts", 3, saleWithTexts_, "ПРОДАЖА ЧЕК 1 СМЕНА 1"},
      {"deposit", 7, deposit, "СМЕНА 1"},
      {"sale return with a text after the items", 8, returned, "ВОЗВРАТ ПРОДАЖИ ЧЕК 3 СМЕНА 1"},
      {"shift close", 9, shiftClose, "СМЕНА 1"},
      {"archive close", 10, archiveClose, "КАССИР ЦТО"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.original.empty());
    Answer answer;
    const std::string copy = printedBy([&] { return copyOf(c.number); }, &answer);
    EXPECT_EQ(answer, (Answer{0, ""}));
    std::vector<std::string> copied = lines(copy);
    const auto mark = std::find(copied.begin(), copied.end(), "(КОПИЯ)");
    ASSERT_NE(mark, copied.end());
    ASSERT_NE(mark, copied.begin());
    EXPECT_EQ(*(mark - 1), c.beforeMark);
    copied.erase(mark);
    EXPECT_EQ(copied, lines(c.original));
  }
}

}  // namespace
}  // namespace fr
