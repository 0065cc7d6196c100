// The answer-time table against the workers' printing: each printing command
// runs on a register whose printer answers, then once for each piece it
// printed on one whose printer runs out of paper at that piece. What the
// printer saw gives the status queries that print nothing and the pieces
// that may fail: those after whose failure the command printed on, and the
// one that ended it.
#include "core/answer_time.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "printing/printer_link.h"
#include "tests/support/le_bytes.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/scripted_printer.h"

namespace fr::testing {
namespace {

constexpr char kReady = 0x00;
constexpr char kPaperOut = 0x0C;

const Item kBread = {"ХЛЕБ", 4500, Amount(2000, 1000), 1, 1};

// What the printer received, as the link's sequences.
enum class Token { kPiece, kStatus, kReset, kAfterReset };

std::vector<Token> tokens(std::string_view bytes) {
  struct Known {
    const std::string& bytes;
    Token token;
  };
  // The after-reset sequence starts like a print: it is looked for first.
  const Known known[] = {{test::kAfterReset, Token::kAfterReset},
                         {test::kPrintPreamble, Token::kPiece},
                         {test::kStatusRequest, Token::kStatus},
                         {test::kClearAndInitialise, Token::kReset}};
  std::vector<Token> out;
  size_t i = 0;
  while (i < bytes.size()) {
    bool matched = false;
    for (const Known& k : known) {
      if (bytes.substr(i).starts_with(k.bytes)) {
        out.push_back(k.token);
        i += k.bytes.size();
        matched = true;
        break;
      }
    }
    if (!matched) ++i;  // the text and style bytes of a piece
  }
  return out;
}

using Steps = std::function<void(RegisterFixture&)>;

struct Scenario {
  const char* name;
  Steps setup;
  uint8_t code;
  std::string payload;
  uint8_t reportKind = 0;
  uint32_t copiedPieces = 0;
  // The row is this case's bound without being its exact count (a lighter
  // variant of the command).
  bool bound = false;
};

std::string admin() {
  return RegisterFixture::admin();
}

void call(RegisterFixture& reg, uint8_t code, const std::string& payload = "") {
  EXPECT_EQ(reg.call(code, payload).code, 0) << static_cast<int>(code);
}

void registered(RegisterFixture& reg) {
  reg.sealModel();
  reg.registerDevice();
}
void inShift(RegisterFixture& reg) {
  registered(reg);
  reg.openShift();
}
// A second registration, whose report carries the counters of the first.
void reregistrationOpen(RegisterFixture& reg) {
  registered(reg);
  call(reg, 8, admin());
  for (const TlvTag& e : Registration().elements()) call(reg, 7, e.serialize());
}
void receiptOpen(RegisterFixture& reg) {
  inShift(reg);
  call(reg, 21, admin() + '\x00');
}
void receiptFilled(RegisterFixture& reg) {
  receiptOpen(reg);
  call(reg, 7, kBread.element().serialize());
}
// A receipt of two items with a text line between them.
void receiptStored(RegisterFixture& reg) {
  receiptFilled(reg);
  call(reg, 7, TlvTag(12120, "X").serialize());
  call(reg, 7, kBread.element().serialize());
  call(reg, 22, payments(0, 0));
}
void deposited(RegisterFixture& reg) {
  inShift(reg);
  call(reg, 162, admin());
  call(reg, 163, le64(10000));
}
void shiftClosed(RegisterFixture& reg) {
  receiptStored(reg);
  call(reg, 19, admin());
  call(reg, 20);
}
// Documents 1 to 7: registration, shift open, receipt, deposit, withdrawal,
// shift close, archive close.
void everyDocument(RegisterFixture& reg) {
  receiptStored(reg);
  call(reg, 162, admin());
  call(reg, 163, le64(10000));
  call(reg, 164, admin());
  call(reg, 165, le64(5000));
  call(reg, 19, admin());
  call(reg, 20);
  call(reg, 24, admin());
  call(reg, 25);
}

std::vector<Scenario> scenarios() {
  const std::string close = Registration().closeData();
  const auto then = [](Steps first, uint8_t code, std::string payload) {
    return [first, code, payload](RegisterFixture& reg) {
      first(reg);
      call(reg, code, payload);
    };
  };
  std::vector<Scenario> s = {
      {"printer status", inShift, 192, ""},
      {"styled text", inShift, 195, std::string(4, '\0') + "ABC"},
      {"raw bytes", inShift, 196, "AB"},
      {"feed and cut", inShift, 197, ""},
      {"cancel", receiptOpen, 6, ""},
      {"item", receiptOpen, 7, kBread.element().serialize()},
      {"registration text", then(Steps(&RegisterFixture::sealModel), 8, admin()), 7,
       TlvTag(11048, "X").serialize(), 0, 0, true},
      {"open registration", &RegisterFixture::sealModel, 8, admin()},
      {"close registration", reregistrationOpen, 9, close},
      {"preview", reregistrationOpen, 32, close},
      {"open shift open", registered, 17, admin()},
      {"close shift open", then(registered, 17, admin()), 18, ""},
      {"open shift close", inShift, 19, admin()},
      {"close shift close", then(inShift, 19, admin()), 20, ""},
      {"open receipt", inShift, 21, admin() + '\x00'},
      {"close receipt", receiptFilled, 22, payments(0, 0)},
      {"open archive close", registered, 24, admin()},
      {"close archive close", then(registered, 24, admin()), 25, ""},
      {"open deposit", inShift, 162, admin()},
      {"close deposit", then(inShift, 162, admin()), 163, le64(10000)},
      {"open withdrawal", deposited, 164, admin()},
      {"close withdrawal", then(deposited, 164, admin()), 165, le64(5000)},
      {"control tape", receiptStored, 58, admin()},
      {"control tape continued", receiptStored, 58, admin() + le32(3), 0, 0, true},
      {"X-report of an open shift", receiptStored, 177, admin() + '\x01', 1, 0, true},
      {"period report", shiftClosed, 177, admin() + '\x05' + le32(0) + le32(0xFFFFFFFF), 5},
      {"shift range report", shiftClosed, 177, admin() + '\x06' + le16(1) + le16(1), 6},
  };
  for (uint8_t kind = 1; kind <= 4; ++kind) {
    s.push_back({"report of a closed shift", shiftClosed, 177, admin() + char(kind), kind});
  }
  // The copied documents' types, in the order everyDocument makes them; the
  // receipt holds two items and a text line.
  const uint8_t types[] = {1, 7, 3, 5, 6, 2, 4};
  for (uint32_t n = 1; n <= 7; ++n) {
    s.push_back({"copy", everyDocument, 178, admin() + le32(n), 0,
                 copyPieces(types[n - 1], types[n - 1] == 3 ? 3 : 0)});
  }
  return s;
}

class AnswerTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { FR_SKIP_WITHOUT_LINE_SETTINGS(); }

  // The scenario on a fresh register; the printer answers every status
  // request but the failAt-th of the command (1 is its first; 0: none),
  // which gets paper out. What the printer received during the command.
  std::vector<Token> run(const Scenario& s, int failAt) {
    printer_.answerAlways(kReady);
    RegisterFixture reg(nullptr, printer_.line());
    s.setup(reg);
    const size_t mark = printer_.received().size();
    const int fail = failAt == 0 ? 0 : printer_.requests() + failAt;
    printer_.setScript([fail](int n) { return std::string(1, n == fail ? kPaperOut : kReady); });
    reg.call(s.code, s.payload);
    return tokens(printer_.waitForBytes(mark).substr(mark));
  }

  test::ScriptedPrinter printer_;
};

TEST_F(AnswerTimeTest, EachPrintingCommandQueriesAndFailsAsTheTableSays) {
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(std::string(s.name) + ", command " + std::to_string(s.code) + " " +
                 std::to_string(s.copiedPieces));
    const CommandTime* row = findCommandTime(s.code, s.reportKind);
    ASSERT_NE(row, nullptr);

    // With the printer answering: the status request that follows each
    // piece, counted from the command's first.
    const std::vector<Token> ready = run(s, 0);
    std::vector<int> afterPiece;
    int statuses = 0;
    bool pieceOpen = false;
    for (Token t : ready) {
      EXPECT_NE(t, Token::kReset);
      if (t == Token::kPiece) pieceOpen = true;
      if (t != Token::kStatus) continue;
      ++statuses;
      if (pieceOpen) afterPiece.push_back(statuses);
      pieceOpen = false;
    }
    const int pieces = static_cast<int>(afterPiece.size());
    const int queries = statuses - pieces;

    // Failing at each piece: whether the command printed on after the
    // printer's reset.
    int failing = pieces > 0 ? 1 : 0;
    for (int i = 0; i < pieces; ++i) {
      const std::vector<Token> failed = run(s, afterPiece[i]);
      int seen = 0;
      size_t at = 0;
      while (at < failed.size() && seen < afterPiece[i]) seen += failed[at++] == Token::kStatus;
      ASSERT_EQ(seen, afterPiece[i]);
      ASSERT_LT(at, failed.size());
      EXPECT_EQ(failed[at], Token::kReset) << "piece " << i;
      bool printedOn = false;
      for (size_t k = at; k < failed.size(); ++k)
        printedOn = printedOn || failed[k] == Token::kPiece;
      if (printedOn && i + 1 < pieces) ++failing;
    }

    const auto measured =
        queueTicks() + queries * PrinterLink::kSilentStatus + failing * PrinterLink::kFailedPrint;
    if (s.bound) {
      EXPECT_LE(measured, worstCoreTime(*row, s.copiedPieces));
    } else {
      EXPECT_EQ(queries, row->statusQueries);
      EXPECT_EQ(failing - static_cast<int>(s.copiedPieces), row->failingPieces);
      EXPECT_EQ(measured, worstCoreTime(*row, s.copiedPieces));
    }
  }
}

TEST(AnswerTime, FiguresOfTheSilentPrinter) {
  // Five queries of 200 ms and 100 ms; a reset pauses 500 ms, then 200 ms
  // before each of its nine further queries.
  EXPECT_EQ(PrinterLink::kSilentStatus.count(), 1500);
  EXPECT_EQ(PrinterLink::kSilentReset.count(), 17300);
  EXPECT_EQ(PrinterLink::kFailedPrint.count(), 18800);
  // A receipt copy grows with its stored parts, the smallest of which is a
  // text line of one byte.
  EXPECT_EQ(mostCopyPieces(), 3u + 24576u / 14u);
  EXPECT_EQ(worstStartUp(false).count(), 17300 + 1500 + 18800);
  EXPECT_EQ(worstStartUp(true).count(), 17300 + 1500 + 18800 + 17300 + 18800);
  // Every command but 177 has one row; 177 one for each kind.
  for (const CommandTime& row : commandTimes()) {
    EXPECT_EQ(findCommandTime(row.code, row.reportKind), &row);
  }
  EXPECT_EQ(findCommandTime(177, 7), nullptr);
  EXPECT_EQ(findCommandTime(54, 0), nullptr);
}

}  // namespace
}  // namespace fr::testing
