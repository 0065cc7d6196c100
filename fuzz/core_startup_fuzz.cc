// The register's start-up on damaged storage: each input lays out the
// files of a simulated register (the archive's head area, slots, journal
// and bodies on the card, the counter store and its lock file, the identity
// memory and the non-volatile tables and settings), the register starts on
// them as at power-on, and then gets every command.
//
// Start-up must not crash or hang; a register that came up answers every
// command with one of its answer codes; and a document it stores is
// numbered after the counter store's last entry, so that no number is
// issued twice.
//
// The input is a sequence of parts: a kind byte (taken modulo the kinds
// below), a length (uint16, little-endian) and that many bytes, cut short
// at the end of the input. The archive is a head area of zeros that the
// parts overwrite, unless a length part makes it shorter or removes it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/posix_file.h"
#include "core/core_worker.h"
#include "fiscal/bytes.h"
#include "fiscal/tlv.h"
#include "fuzz/support/core_runner.h"
#include "fuzz/support/fuzz_check.h"
#include "printing/cp866.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "sim/sim_directory.h"
#include "storage/archive_layout.h"
#include "storage/counter_store.h"
#include "storage/head_state.h"
#include "storage/sd_card.h"
#include "storage/store_journal.h"
#include "tables/receipt_operation.h"
#include "tests/support/le_bytes.h"
#include "tests/support/temp_dir.h"
#include "tools/host/answer_codes.h"

namespace fr {
namespace {

using L = ArchiveLayout;
using testing::le16;
using testing::le32;
using testing::le64;
namespace fs = std::filesystem;

// What a part of the input holds. make_corpus.py writes the same kinds.
enum Kind : uint8_t {
  kArchiveStart,      // magic and identifier, at offset 0
  kArchiveSlots,      // descriptor slots, from the first one on
  kArchiveHead,       // the head state (last-of-a-kind slots to section sums)
  kArchiveJournal,    // the store journal
  kArchiveEnd,        // base number and second magic
  kArchiveBodies,     // document bodies, after the head area
  kArchiveLength,     // uint32: the archive's length; 0 removes it
  kNoCard,            // the card is out
  kCounterStore,      // nv/STORAGE.INT
  kCounterStoreLock,  // nv/STORAGE.INT.LOCK
  kIdentityMemory,    // the eeprom
  kCashiers,
  kSections,
  kDiscounts,
  kRegisterSettings,
  kPrinterSettings,
  kClock,  // uint32: the register's clock at the start, in seconds
  kKinds,
};

constexpr uint64_t kArchiveOffsets[] = {
    L::kMagicOffset,       L::kFirstSlotOffset,  HeadState::kOffset,
    StoreJournal::kOffset, L::kBaseNumberOffset, L::kHeadSize,
};

constexpr const char* kNvFiles[] = {"CASHIERS", "SECTIONS", "DISCOUNTS", "FR_SETTINGS",
                                    "PRINTER_SETTINGS"};

// Commands that store a document when they answer 0; their data start
// with its number.
constexpr uint8_t kClosingCommands[] = {9, 18, 20, 22, 25, 163, 165};

std::string item() {
  std::vector<TlvTag> children;
  children.emplace_back(ReceiptOperation::kTagName, cp866("ХЛЕБ"));
  children.emplace_back().setVln(ReceiptOperation::kTagPrice, 5000);
  children.emplace_back().setFvln(ReceiptOperation::kTagQuantity, Amount(1000, 1000));
  children.emplace_back().setU8(ReceiptOperation::kTagTaxNumber, 1);
  TlvTag element;
  element.setChildren(ReceiptOperation::kTagItem, children);
  return element.serialize();
}

// A day's commands with well-formed data, so that stores, loads, reports
// and copies run on what start-up found; then every command code.
std::vector<std::pair<uint8_t, std::string>> commands() {
  const std::string a = fuzz::adminHeader();
  std::vector<std::pair<uint8_t, std::string>> out = {
      {17, a},
      {18, ""},
      {162, a},
      {163, le64(100000)},
      {21, a + '\0'},
      {7, item()},
      {22, le64(10000) + le64(0)},
      {177, a + '\x01'},
      {177, a + '\x02'},
      {177, a + '\x03'},
      {177, a + '\x04'},
      {177, a + '\x05' + le32(0) + le32(0xFFFFFFFF)},
      {177, a + '\x06' + le16(0) + le16(0xFFFF)},
      {58, a},
      {178, a},
      {178, a + le32(1)},
      {54, a},
      {55, a},
      {56, a},
      {57, a},
      {19, a},
      {20, ""},
  };
  for (int code = 0; code < 256; ++code) out.emplace_back(static_cast<uint8_t>(code), a);
  return out;
}

// The register's directory, laid out afresh for each input.
class Register {
 public:
  Register() { FUZZ_CHECK(line_.ok()); }

  // Lays out the files the input gives, on a register just made.
  void layOut(std::string_view input) {
    for (const char* sub : {"card", "nv"}) fs::remove_all(dir_.file(sub));
    for (const char* file : {"eeprom", "clock"}) fs::remove(dir_.file(file));
    std::string error;
    FUZZ_CHECK(prepareSimDirectory(dir_.path(), &error));
    const std::string archive = dir_.file("card/") + kArchiveFileName;
    writeAt(archive, 0, "");
    FUZZ_CHECK(openPosixFile(archive, FileMode::kUpdate)->truncate(L::kHeadSize));
    while (input.size() >= 3) {
      const uint8_t kind = static_cast<uint8_t>(input[0]) % kKinds;
      const size_t n = std::min<size_t>(loadU16(input, 1), input.size() - 3);
      const std::string bytes(input.substr(3, n));
      input.remove_prefix(3 + n);
      place(kind, bytes, archive);
    }
  }

  // The number of the counter store's last entry, as the register reads it.
  uint32_t counterStoreEnd() {
    SimBoard board(dir_.path());
    return CounterStore(board).lastDocumentNumber();
  }

  // Starts the register on the directory as at power-on.
  void start() {
    board_ = std::make_unique<SimBoard>(dir_.path());
    board_->setPrinterLine(line_.slavePath());
    core_.start(*board_, dir_.path(), line_.master());
  }

  CoreApiResult call(uint8_t code, const std::string& data) { return core_.call(code, data); }

  void stop() {
    core_.stop();
    board_.reset();
  }

 private:
  std::string nvFile(const char* name) const { return dir_.file("nv/") + name; }

  void place(uint8_t kind, const std::string& bytes, const std::string& archive) {
    if (kind < kArchiveLength) {
      writeAt(archive, kArchiveOffsets[kind], bytes);
    } else if (kind == kArchiveLength) {
      const uint32_t length = bytes.size() >= 4 ? loadU32(bytes, 0) : 0;
      if (length == 0) {
        fs::remove(archive);
      } else if (fs::exists(archive)) {
        openPosixFile(archive, FileMode::kUpdate)->truncate(length);
      }
    } else if (kind == kNoCard) {
      fs::remove_all(dir_.file("card"));
    } else if (kind == kCounterStore) {
      testing::writeFile(nvFile(kCounterStoreFileName), bytes);
    } else if (kind == kCounterStoreLock) {
      testing::writeFile(nvFile(kCounterStoreFileName) + ".LOCK", bytes);
    } else if (kind == kIdentityMemory) {
      writeAt(dir_.file("eeprom"), 0, bytes);
    } else if (kind == kClock) {
      // The simulated clock runs at an offset from the machine's.
      const int64_t t = bytes.size() >= 4 ? loadU32(bytes, 0) : 0;
      testing::writeFile(dir_.file("clock"), std::to_string(t - std::time(nullptr)));
    } else {
      testing::writeFile(nvFile(kNvFiles[kind - kCashiers]), bytes);
    }
  }

  // Overwrites the file at offset, when the file (or, for the card, its
  // directory) is there.
  static void writeAt(const std::string& path, uint64_t offset, const std::string& bytes) {
    if (!fs::exists(fs::path(path).parent_path())) return;
    std::unique_ptr<BoardFile> file = openPosixFile(path, FileMode::kOpenOrCreate);
    FUZZ_CHECK(file != nullptr && file->write(offset, bytes));
  }

  testing::TempDir dir_;
  PseudoTerminalPair line_;
  std::unique_ptr<SimBoard> board_;
  fuzz::CoreRunner core_;
};

// One of the codes of the register's answer-code table.
bool isAnswerCode(int32_t code) {
  return code >= 0 && code <= 255 && host::findAnswerCode(static_cast<uint8_t>(code)) != nullptr;
}

bool storesDocument(uint8_t code) {
  return std::find(std::begin(kClosingCommands), std::end(kClosingCommands), code) !=
         std::end(kClosingCommands);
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
  static const auto script = fr::commands();
  reg.layOut(std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever the archive holds, numbers stay after the store's last entry.
  const uint32_t issued = reg.counterStoreEnd();
  reg.start();
  for (const auto& [code, payload] : script) {
    const fr::CoreApiResult r = reg.call(code, payload);
    if (!fr::isAnswerCode(r.code()))
      std::fprintf(stderr, "command %d answered %d\n", code, r.code());
    FUZZ_CHECK(fr::isAnswerCode(r.code()));
    if (r.code() == 0 && fr::storesDocument(code) && r.data().size() >= 4) {
      FUZZ_CHECK(fr::loadU32(r.data(), 0) > issued);
    }
  }
  reg.stop();
  return 0;
}
