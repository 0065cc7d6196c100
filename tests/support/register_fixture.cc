/*
 * Runs a register core inside the test process, on a simulated board over a temporary directory,
 * with a fault-injecting board between the two. Commands go straight to the core through call(),
 * and the higher steps (registration, shift, sale) are built from it. Printing is checked through
 * the text of paper.txt, compared line by line with the spacing evened out. The register's state
 * is process-wide, so it is reset before each core is made and again when the fixture goes.
 */
#include "tests/support/register_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "config/reg_data.h"
#include "fiscal/bytes.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "sim/sim_directory.h"
#include "storage/sd_card.h"
#include "tables/receipt_operation.h"
#include "tables/tax_rate.h"
#include "tests/support/process_state.h"

namespace fr::testing {
namespace {

// The line with every run of spaces made one space, and none at the ends.
std::string squeezed(const std::string& line) {
  std::string out;
  for (char c : line) {
    // Leading and repeated spaces are dropped here, so at most one trailing space is left for the
    // end: "  A   B " gives "A B".
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

::testing::AssertionResult printedInOrder(const std::string& roll,
                                          const std::vector<std::string>& lines) {
  std::istringstream in(roll);
  std::string line;
  size_t next = 0;
  // Other lines may stand between the expected ones, and one roll line satisfies one expected line
  // at most: A, B is found in A, X, B but not in B, A. An empty list succeeds at once.
  while (next < lines.size() && std::getline(in, line)) {
    if (squeezed(line) == squeezed(lines[next])) ++next;
  }
  if (next == lines.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << lines[next] << "\" is not printed after \""
         << (next > 0 ? lines[next - 1] : std::string("the start")) << "\" in:\n"
         << roll;
}

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << "{code " << answer.code << ", data " << hexDump(answer.data) << "}";
}

std::vector<TlvTag> Registration::elements() const {
  std::vector<TlvTag> out;
  for (size_t i = 0; i < texts.size() && i < RegData::kTexts; ++i) {
    out.emplace_back(RegData::kTextTags[i], cp866(texts[i]));
  }
  for (size_t i = 0; i < rates.size(); ++i) {
    out.push_back(TaxRate(rates[i].word, cp866(rates[i].name)).toTlv(i));
  }
  return out;
}

// The two numbers are joined with no separator, the taxpayer's first.
std::string Registration::closeData() const {
  return taxpayerNumber + registrationNumber;
}

TlvTag Item::element() const {
  std::vector<TlvTag> children;
  children.emplace_back(ReceiptOperation::kTagName, cp866(name));
  children.emplace_back().setVln(ReceiptOperation::kTagPrice, price);
  children.emplace_back().setFvln(ReceiptOperation::kTagQuantity, quantity);
  children.emplace_back().setU8(ReceiptOperation::kTagTaxNumber, tax);
  // A zero section, discount number or discount sum leaves its tag out instead of sending a zero.
  if (section != 0) children.emplace_back().setU8(ReceiptOperation::kTagSection, section);
  if (discount != 0) {
    children.emplace_back().setU8(ReceiptOperation::kTagDiscountNumber, discount);
  }
  if (discountSum != 0) {
    children.emplace_back().setVln(ReceiptOperation::kTagDiscountSum, discountSum);
  }
  TlvTag item;
  item.setChildren(ReceiptOperation::kTagItem, children);
  return item;
}

// Sixteen bytes, cash first, each sum little-endian: 5000 begins 88 13.
std::string payments(int64_t cash, int64_t electronic) {
  return le64(static_cast<uint64_t>(cash)) + le64(static_cast<uint64_t>(electronic));
}

RegisterFixture::RegisterFixture(const std::function<void(FaultBoard&)>& beforeStart,
                                 const std::string& printerLine)
    : sim_(dir_.path()), board_(sim_) {
  std::string error;
  EXPECT_TRUE(prepareSimDirectory(dir_.path(), &error)) << error;
  if (printerLine.empty()) {
    EXPECT_TRUE(line_.ok()) << line_.error();
    sim_.setPrinterLine(line_.slavePath());
    // The printer gets a duplicate descriptor, separate from the one line_ holds.
    printer_ = std::make_unique<VirtualPrinter>(::dup(line_.master()), dir_.path());
    EXPECT_TRUE(printer_->start());
  } else {
    sim_.setPrinterLine(printerLine);
  }
  // Faults armed here already count the writes of the core's first start.
  if (beforeStart) beforeStart(board_);
  start();
}

RegisterFixture::~RegisterFixture() {
  core_.reset();
  printer_.reset();
  test::resetRegisterState();
}

void RegisterFixture::start() {
  test::resetRegisterState();
  // The virtual printer answers at once: the printer link need not wait.
  core_ = std::make_unique<CoreWorker>(board_, [](std::chrono::milliseconds) {});
  core_->init();
}

// The old core goes before start() resets the state it ran on. Files and armed faults stay: after
// a power cut, clear the faults first, or the new core's writes reach no file.
void RegisterFixture::restart() {
  core_.reset();
  start();
}

Answer RegisterFixture::call(uint8_t code, const std::string& payload) {
  CoreTransaction t;
  t.setCommand(code);
  t.setPayload(payload);
  const CoreApiResult r = core_->dispatch(t);
  return Answer{r.code(), r.data()};
}

// Five bytes: n, then the password little-endian, so 1 and 30 give 01 1E 00 00 00.
std::string RegisterFixture::cashierHeader(uint8_t n, uint32_t password) {
  std::string h(1, static_cast<char>(n));
  putFixed32(&h, password);
  return h;
}

void RegisterFixture::sealModel() {
  EXPECT_EQ(call(63, admin() + kSerial).code, 0);
}

// Each element is a command 7 of its own between 8 and 9. A refused one fails the test but does
// not stop the sequence; the answer returned is that of command 9.
Answer RegisterFixture::registerDevice(const Registration& registration) {
  EXPECT_EQ(call(8, admin()).code, 0);
  for (const TlvTag& element : registration.elements()) {
    EXPECT_EQ(call(7, element.serialize()).code, 0) << element.tag();
  }
  Answer closed = call(9, registration.closeData());
  EXPECT_EQ(closed.code, 0);
  return closed;
}

Answer RegisterFixture::openShift() {
  EXPECT_EQ(call(17, admin()).code, 0);
  Answer closed = call(18);
  EXPECT_EQ(closed.code, 0);
  return closed;
}

void RegisterFixture::openSale() {
  // The zero is added as a char; as a string literal it would add nothing.
  EXPECT_EQ(call(21, admin() + '\0').code, 0);
  const Item bread{"ХЛЕБ", 5000};
  EXPECT_EQ(call(7, bread.element().serialize()).code, 0);
}

// The code is not checked here, so a test can also expect a refusal.
Answer RegisterFixture::closeSale() {
  return call(22, payments(5000, 0));
}

std::string RegisterFixture::archivePath() const {
  return sim_.paths().mountPoint + kArchiveFileName;
}

std::string RegisterFixture::paper() const {
  return readFile(dir_.file("paper.txt"));
}

// The mark is an earlier length of paper() in bytes; at or past the end the result is empty.
std::string RegisterFixture::paperSince(size_t mark) const {
  const std::string roll = paper();
  return mark < roll.size() ? roll.substr(mark) : std::string();
}

void RegisterFixture::setPrinterState(const std::string& state) {
  writeFile(dir_.file("printer.state"), state);
}

}  // namespace fr::testing
