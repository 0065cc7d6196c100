// The command core under sequences of host commands: a CoreWorker on a
// simulated board, printing on the virtual printer over a pseudo-terminal,
// starts each input from the same registered register with an open shift
// and a few documents. The input is a sequence of (command, payload) pairs,
// drawn mostly from the register's own command codes with valid cashier
// headers, receipt items, registration elements and payments, so that it
// reaches open documents, stored receipts, shift closes, reports and copies.
//
// After every command: an answer came, and the device status agrees with
// the archive (last document number and time, shift number and open flag,
// cash in the drawer, free capacity). After every input: the archive checks
// whole (fiscal-archive verify: slots, CRCs, signs, counters replayed from
// the documents, the counter store against a rebuild).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/posix_file.h"
#include "config/reg_data.h"
#include "core/core_worker.h"
#include "core/status.h"
#include "fiscal/amount.h"
#include "fiscal/tlv.h"
#include "fuzz/support/core_runner.h"
#include "fuzz/support/fuzz_check.h"
#include "printing/cp866.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "sim/sim_directory.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/head_state.h"
#include "storage/sd_card.h"
#include "storage/store_journal.h"
#include "tables/receipt_operation.h"
#include "tables/tax_rate.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"
#include "tools/archive/archive_check.h"

namespace fr {
namespace {

using L = ArchiveLayout;
using fuzz::adminHeader;
using testing::le32;
using testing::le64;
namespace fs = std::filesystem;

constexpr size_t kMaxCommands = 48;

// The command codes the core knows, the ones that make documents first and
// more than once, so that inputs reach deep states.
constexpr uint8_t kCodes[] = {
    21,  7, 7,   7, 22, 21, 7,  22,  17,  18,  19,  20,  162, 163, 164,
    165, 6, 176, 8, 9,  24, 25, 32,  54,  55,  56,  57,  58,  177, 178,
    63,  1, 2,   3, 4,  64, 65, 192, 193, 194, 195, 196, 197,
};

// A receipt item from the input: name, price, quantity, tax rate, and
// maybe a section, a discount and a discount sum.
std::string item(FuzzedDataProvider& in) {
  std::vector<TlvTag> children;
  children.emplace_back(ReceiptOperation::kTagName, in.ConsumeRandomLengthString(12));
  children.emplace_back().setVln(ReceiptOperation::kTagPrice,
                                 in.ConsumeIntegralInRange<int64_t>(0, 100000));
  const uint32_t digits = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  uint32_t divisor = 1;
  for (uint32_t i = 0; i < digits; ++i) divisor *= 10;
  children.emplace_back().setFvln(ReceiptOperation::kTagQuantity,
                                  Amount(divisor, in.ConsumeIntegralInRange<int64_t>(0, 5000)));
  children.emplace_back().setU8(ReceiptOperation::kTagTaxNumber,
                                in.ConsumeIntegralInRange<uint8_t>(0, 6));
  if (in.ConsumeBool()) {
    children.emplace_back().setU8(ReceiptOperation::kTagSection,
                                  in.ConsumeIntegralInRange<uint8_t>(0, 21));
  }
  if (in.ConsumeBool()) {
    children.emplace_back().setU8(ReceiptOperation::kTagDiscountNumber,
                                  in.ConsumeIntegralInRange<uint8_t>(0, 21));
  }
  if (in.ConsumeBool()) {
    children.emplace_back().setVln(ReceiptOperation::kTagDiscountSum,
                                   in.ConsumeIntegralInRange<int64_t>(-10, 2000));
  }
  TlvTag element;
  element.setChildren(ReceiptOperation::kTagItem, children);
  return element.serialize();
}

// An element of an open registration: a text or a tax rate.
std::string registrationElement(FuzzedDataProvider& in) {
  const size_t which = in.ConsumeIntegralInRange<size_t>(0, RegData::kTexts + 2);
  if (which < RegData::kTexts) {
    return TlvTag(RegData::kTextTags[which], cp866("ТЕКСТ ") + in.ConsumeRandomLengthString(8))
        .serialize();
  }
  const uint16_t word = in.ConsumeIntegral<uint16_t>();
  return TaxRate(word, cp866("НДС")).toTlv(in.ConsumeIntegralInRange<size_t>(0, 5)).serialize();
}

// The payload of one command: raw, or well formed for the command.
std::string payload(uint8_t code, FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return in.ConsumeRandomLengthString(64);
    case 1:
      return fuzz::cashierHeader(in.ConsumeIntegralInRange<uint8_t>(0, 21),
                                 in.ConsumeIntegral<uint32_t>()) +
             in.ConsumeRandomLengthString(16);
    default:
      break;
  }
  switch (code) {
    case 7:
      return in.ConsumeIntegralInRange<int>(0, 4) == 0 ? registrationElement(in) : item(in);
    case 9:
      return "771234567890" + std::string("0000000001234567");
    case 21:
      return adminHeader() + static_cast<char>(in.ConsumeIntegralInRange<uint8_t>(0, 4));
    case 22:
      return le64(in.ConsumeIntegralInRange<uint64_t>(0, 300000)) +
             le64(in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint64_t>(0, 300000));
    case 163:
    case 165:
      return le64(in.ConsumeIntegralInRange<uint64_t>(0, 2000000));
    case 58:
    case 178:
      return adminHeader() +
             (in.ConsumeBool() ? le32(in.ConsumeIntegralInRange<uint32_t>(0, 40)) : "");
    case 177:
      return adminHeader() + static_cast<char>(in.ConsumeIntegralInRange<uint8_t>(0, 6)) +
             in.ConsumeRandomLengthString(8);
    case 63:
      return adminHeader() + "0000012345";
    default:
      return adminHeader() + in.ConsumeRandomLengthString(8);
  }
}

// A registered register with an open shift, a deposit and a sale, in a
// directory of its own, with what each input may change saved, to be put
// back before the next input.
class Register {
 public:
  Register() : sim_(dir_.path()) {
    std::string error;
    FUZZ_CHECK(prepareSimDirectory(dir_.path(), &error));
    FUZZ_CHECK(line_.ok());
    sim_.setPrinterLine(line_.slavePath());
    start();
    const std::vector<std::pair<uint8_t, std::string>> setup = {
        {63, adminHeader() + "0000012345"},
        {8, adminHeader()},
        {7, TlvTag(RegData::kTextTags[0], cp866("ООО ТЕСТ")).serialize()},
        {7, TlvTag(RegData::kTextTags[1], cp866("МОСКВА")).serialize()},
        {7, TlvTag(RegData::kTextTags[2], cp866("УЛ. ЛЕНИНА 1")).serialize()},
        {7, TaxRate(0x4000 | 2000, cp866("НДС 20%")).toTlv(0).serialize()},
        {7, TaxRate(0x8000 | 1000, cp866("НДС 10%")).toTlv(1).serialize()},
        {9, "771234567890" + std::string("0000000001234567")},
        {17, adminHeader()},
        {18, ""},
        {162, adminHeader()},
        {163, le64(100000)},
    };
    for (const auto& [code, data] : setup) {
      const int answer = call(code, data).code();
      if (answer != 0) std::fprintf(stderr, "set-up command %d answered %d\n", code, answer);
      FUZZ_CHECK(answer == 0);
    }
    save();
    stop();
  }

  CoreApiResult call(uint8_t code, const std::string& data) { return core_.call(code, data); }

  // Back to the saved register (stopped), then started as at power-on.
  void restore() {
    {
      std::unique_ptr<BoardFile> file = sim_.open(archivePath(), FileMode::kUpdate);
      FUZZ_CHECK(file != nullptr);
      std::string state;
      FUZZ_CHECK(file->read(HeadState::kOffset, HeadState::kSize, &state));
      HeadState now;
      FUZZ_CHECK(now.fromBytes(state));
      // Slots written since, including that of a store that failed.
      const uint32_t last = now.slot(L::kLastDocumentOffset).number();
      for (uint32_t n = savedLast_ + 1; n <= std::max(last, savedLast_) + 1; ++n) {
        file->write(*L::slotOffset(0, n), std::string(DocDescriptor::kSize, '\0'));
      }
      file->write(HeadState::kOffset, savedState_);
      file->write(StoreJournal::kOffset, savedJournal_);
      file->truncate(savedSize_);
    }
    for (const auto& entry : fs::directory_iterator(dir_.file("nv"))) fs::remove(entry.path());
    for (const auto& [path, bytes] : savedFiles_) testing::writeFile(path, bytes);
    fs::remove(dir_.file("clock"));
    start();
  }

  void stop() { core_.stop(); }

  FiscalStorage* storage() { return core_.storage(); }
  const std::string& dir() const { return dir_.path(); }
  std::string archivePath() const { return sim_.paths().mountPoint + kArchiveFileName; }

 private:
  void start() { core_.start(sim_, dir_.path(), line_.master()); }

  void save() {
    savedFiles_.clear();
    for (const auto& entry : fs::directory_iterator(dir_.file("nv"))) {
      savedFiles_.emplace_back(entry.path().string(), testing::readFile(entry.path().string()));
    }
    savedFiles_.emplace_back(dir_.file("eeprom"), testing::readFile(dir_.file("eeprom")));
    std::unique_ptr<BoardFile> file = sim_.open(archivePath(), FileMode::kRead);
    FUZZ_CHECK(file != nullptr && file->size(&savedSize_));
    FUZZ_CHECK(file->read(HeadState::kOffset, HeadState::kSize, &savedState_));
    FUZZ_CHECK(file->read(StoreJournal::kOffset, StoreJournal::kMaxSize, &savedJournal_));
    HeadState state;
    FUZZ_CHECK(state.fromBytes(savedState_));
    savedLast_ = state.slot(L::kLastDocumentOffset).number();
  }

  testing::TempDir dir_;
  PseudoTerminalPair line_;
  SimBoard sim_;
  fuzz::CoreRunner core_;
  std::vector<std::pair<std::string, std::string>> savedFiles_;
  std::string savedState_;
  std::string savedJournal_;
  uint64_t savedSize_ = 0;
  uint32_t savedLast_ = 0;
};

// The device status says what the archive says.
void checkStatusAgainstArchive(Register& reg) {
  FiscalStorage* storage = reg.storage();
  FUZZ_CHECK(storage != nullptr && FrStatus::testFlags(FrStatus::kUsableArchive));
  const FiscalStorage::LastDocument last = storage->lastDocument();
  FUZZ_CHECK(FrStatus::lastDocNumber() == last.number);
  FUZZ_CHECK(FrStatus::lastDocTime() == last.dateTime);
  FUZZ_CHECK(FrStatus::freeCapacity() == storage->freeCapacity());
  std::unique_ptr<BoardFile> file = openPosixFile(reg.archivePath(), FileMode::kRead);
  std::string bytes;
  HeadState state;
  FUZZ_CHECK(file != nullptr && file->read(HeadState::kOffset, HeadState::kSize, &bytes) &&
             state.fromBytes(bytes));
  // The shift is open while the last shift open is newer than the last
  // shift close; the drawer is the shift counters'.
  const uint16_t opened = state.slot(L::kLastShiftOpenOffset).shiftNumber();
  const uint16_t closed = state.slot(L::kLastShiftCloseOffset).shiftNumber();
  FUZZ_CHECK(FrStatus::shiftNumber() == opened);
  FUZZ_CHECK(FrStatus::testFlags(FrStatus::kShiftOpen) == (closed < opened));
  FUZZ_CHECK(FrStatus::cash() == state.counters(L::kShiftCountersOffset).cashInDrawer());
}

}  // namespace
}  // namespace fr

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fr::fuzz::silenceStandardOutput();
  fr::fuzz::keepTemporaryFilesInMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fr::Register reg;
  reg.restore();
  FuzzedDataProvider in(data, size);
  for (size_t n = 0; n < fr::kMaxCommands && in.remaining_bytes() > 0; ++n) {
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    const uint8_t code = pick < sizeof fr::kCodes ? fr::kCodes[pick] : pick;
    const fr::CoreApiResult r = reg.call(code, fr::payload(code, in));
    FUZZ_CHECK(r.code() >= 0 && r.code() < 255);
    fr::checkStatusAgainstArchive(reg);
  }
  const std::vector<std::string> failures =
      fr::archive::checkArchive(fr::archive::resolvePaths(reg.dir(), "", ""));
  for (const std::string& line : failures) std::fprintf(stderr, "archive: %s\n", line.c_str());
  FUZZ_CHECK(failures.empty());
  reg.stop();
  return 0;
}
