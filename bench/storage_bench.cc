// Speed of the document archive on the simulated board, each operation
// beside a floor measured in the same run: the plain file work the
// operation cannot do without.
//
//   cmake --build --preset default --target storage_bench && ./build/default/bench/storage_bench
//
// The archive lives in a fresh temporary directory (the machine's file
// system, page cache included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "config/settings.h"
#include "core/status.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "sim/sim_board.h"
#include "sim/sim_directory.h"
#include "storage/archive_layout.h"
#include "storage/counter_store.h"
#include "storage/fiscal_storage.h"
#include "storage/head_state.h"
#include "storage/sd_card.h"
#include "tables/section.h"
#include "tests/support/document_maker.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/temp_dir.h"
#include "tools/archive/quiet_stdout.h"

namespace fr {
namespace {

using L = ArchiveLayout;

// A register on a fresh directory: card mounted, identity published,
// sections loaded, the archive made on first use. The identity, the
// settings and the section table are the process's, shared by every
// register: the one in use binds them (bind), and each register leaves them
// unbound when it goes.
class BenchRegister {
 public:
  BenchRegister() : sim_(dir_.path()), maker_(id_) {
    std::string error;
    if (!prepareSimDirectory(dir_.path(), &error)) fail(error.c_str());
    // Room for every document the benchmarks make.
    testing::writeFile(dir_.file("card.size"), "1000000000000");
    FrStatus::reset();
    bind();
    mountCard(sim_);
  }
  ~BenchRegister() {
    archive_.reset();
    resetSectionTable();
    settingsStore().reset();
    identityStore().reset();
  }

  // Makes the process-wide identity, settings and sections this register's.
  void bind() {
    identityStore().setDeviceKey(id_.key);
    identityStore().publish(id_.model);
    identityStore().publish(id_.reg);
    settingsStore().bind(&sim_);
    initSectionTable(sim_);
  }

  SimBoard& board() { return sim_; }
  testing::DocumentMaker& maker() { return maker_; }
  std::string archivePath() const { return sim_.paths().mountPoint + kArchiveFileName; }

  FiscalStorage& archive() {
    if (archive_ == nullptr) {
      archive_ = std::make_unique<FiscalStorage>(sim_, archivePath());
      if (!archive_->createOrVerify() || !archive_->openArchive()) fail("archive");
    }
    return *archive_;
  }

  void store(const std::shared_ptr<BaseWorkDocument>& doc) {
    if (doc == nullptr || archive().storeDocument(doc) != 0) fail("store");
    testing::DocumentMaker::noteStored(*doc);
  }

  // A three-item sale paid in cash.
  std::shared_ptr<BaseWorkDocument> receipt() {
    return maker_.receipt(0, {{12000, 1, 1}, {3500, 2, 2}, {990, 1, 3, 12}}, 20000);
  }

  // A registration, then shifts of 100 documents each: the shift open,
  // 98 receipts, the shift close.
  void fill(int documents) {
    store(maker_.registration());
    for (int shift = 0; shift < documents / 100; ++shift) {
      store(maker_.shiftOpen());
      for (int i = 0; i < 98; ++i) store(receipt());
      store(maker_.shiftClose());
    }
  }

  [[noreturn]] static void fail(const char* what);

 private:
  testing::TempDir dir_;
  SimBoard sim_;
  testing::SealedIdentity id_;
  testing::DocumentMaker maker_;
  std::unique_ptr<FiscalStorage> archive_;
};

// Creation writes the whole head area.
void BM_CreateArchive(benchmark::State& state) {
  BenchRegister reg;
  for (auto _ : state) {
    std::filesystem::remove(reg.archivePath());
    FiscalStorage storage(reg.board(), reg.archivePath());
    if (!storage.createOrVerify()) BenchRegister::fail("create");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{L::kHeadSize});
}
BENCHMARK(BM_CreateArchive)->Unit(benchmark::kMillisecond);

// Floor: the same number of bytes written in the same blocks.
void BM_CreateArchiveFloor(benchmark::State& state) {
  BenchRegister reg;
  const std::string block(1 << 20, '\0');
  for (auto _ : state) {
    std::filesystem::remove(reg.archivePath());
    auto file = reg.board().open(reg.archivePath(), FileMode::kCreate);
    for (uint64_t at = 0; at < L::kHeadSize; at += block.size()) {
      size_t n = std::min<uint64_t>(block.size(), L::kHeadSize - at);
      file->write(at, std::string_view(block).substr(0, n));
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{L::kHeadSize});
}
BENCHMARK(BM_CreateArchiveFloor)->Unit(benchmark::kMillisecond);

// Storing a three-item receipt: numbering, sealing, the body, the slots and
// the counter updates. The receipts are made outside the timing.
void BM_StoreReceipt(benchmark::State& state) {
  BenchRegister reg;
  reg.store(reg.maker().registration());
  reg.store(reg.maker().shiftOpen());
  std::vector<std::shared_ptr<BaseWorkDocument>> batch;
  for (auto _ : state) {
    if (batch.empty()) {
      state.PauseTiming();
      for (int i = 0; i < 1000; ++i) batch.push_back(reg.receipt());
      state.ResumeTiming();
    }
    if (reg.archive().storeDocument(batch.back()) != 0) BenchRegister::fail("store");
    batch.pop_back();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreReceipt)->Unit(benchmark::kMicrosecond);

// Registers with the archives of the rebuild benchmarks, made once per size
// and kept between benchmarks. They are let go before the program ends
// (releaseFilledRegisters): their destructors unbind the process-wide
// stores, which are destroyed at exit in the reverse order of their first
// use, so before registers made ahead of them.
std::map<int, std::unique_ptr<BenchRegister>>& filledRegisters() {
  static std::map<int, std::unique_ptr<BenchRegister>> made;
  return made;
}

void releaseFilledRegisters() {
  filledRegisters().clear();
}

void BenchRegister::fail(const char* what) {
  std::fprintf(stderr, "storage_bench: %s failed\n", what);
  releaseFilledRegisters();
  std::exit(1);
}

BenchRegister& filledRegister(int documents) {
  auto& reg = filledRegisters()[documents];
  if (reg == nullptr) {
    reg = std::make_unique<BenchRegister>();
    reg->fill(documents);
  }
  reg->bind();
  return *reg;
}

// The counter store rebuilt from nothing: every descriptor, and the shift
// closes and registrations loaded and appended.
void BM_RebuildCounterStore(benchmark::State& state) {
  BenchRegister& reg = filledRegister(static_cast<int>(state.range(0)));
  FiscalStorage& archive = reg.archive();
  for (auto _ : state) {
    archive.counterStore().removeStore();
    if (!archive.rebuildCounterStore()) BenchRegister::fail("rebuild");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildCounterStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Floor: the same bytes read in order, the descriptor slots in blocks and
// the body of each document the rebuild loads.
void BM_RebuildCounterStoreFloor(benchmark::State& state) {
  BenchRegister& reg = filledRegister(static_cast<int>(state.range(0)));
  const uint32_t last = reg.archive().lastDocument().number;
  auto file = reg.board().open(reg.archivePath(), FileMode::kRead);
  constexpr uint32_t kBlock = 1024;
  std::string slots, body;
  for (auto _ : state) {
    for (uint32_t first = 1; first <= last; first += kBlock) {
      const uint32_t count = std::min(kBlock, last - first + 1);
      file->read(L::kFirstSlotOffset + uint64_t{first - 1} * DocDescriptor::kSize,
                 size_t{count} * DocDescriptor::kSize, &slots);
      for (size_t at = 0; at < slots.size(); at += DocDescriptor::kSize) {
        const uint8_t type = byteAt(slots, at);
        if (type == kShiftCloseDoc || type == kFiscalizationDoc) {
          DocDescriptor d;
          d.fromBytes(std::string_view(slots).substr(at, DocDescriptor::kSize));
          file->read(d.bodyOffset(), d.bodyLength(), &body);
        }
      }
    }
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildCounterStoreFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The fixed part of a rebuild, which the read floor has no counterpart
// for: the lock made durable, a new store synced with its directory, the
// lock's removal made durable.
void BM_RebuildDurableSteps(benchmark::State& state) {
  BenchRegister& reg = filledRegister(10000);
  CounterStore& store = reg.archive().counterStore();
  DocDescriptor descriptor;
  descriptor.setType(kShiftCloseDoc);
  const Counters snapshot;
  std::string entry;
  CounterStore::addEntry(&descriptor, &snapshot, &entry);
  for (auto _ : state) {
    store.removeStore();
    if (!store.createLock() || !store.appendEntries(entry) || !store.removeLock()) {
      BenchRegister::fail("durable steps");
    }
  }
}
BENCHMARK(BM_RebuildDurableSteps)->Unit(benchmark::kMillisecond);

// The filled register of 10000 documents with the counter store its
// archive gives (other benchmarks leave another one).
BenchRegister& registerWithWholeStore() {
  BenchRegister& reg = filledRegister(10000);
  reg.archive().counterStore().removeStore();
  if (!reg.archive().rebuildCounterStore()) BenchRegister::fail("rebuild");
  return reg;
}

// The counter store kept at start-up and given the entries it lacks: none
// (the check every start makes), or the last k, whose appends failed (the
// last k shift closes, a shift of 100 documents apart).
void BM_CatchUpCounterStore(benchmark::State& state) {
  BenchRegister& reg = registerWithWholeStore();
  FiscalStorage& archive = reg.archive();
  const std::string path = archive.counterStore().path();
  const uint64_t whole = std::filesystem::file_size(path);
  const uint64_t kept = whole - uint64_t(state.range(0)) * CounterStore::kEntrySize;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::resize_file(path, kept);
    state.ResumeTiming();
    if (!archive.rebuildCounterStore()) BenchRegister::fail("catch-up");
  }
  if (std::filesystem::file_size(path) != whole) BenchRegister::fail("catch-up");
}
BENCHMARK(BM_CatchUpCounterStore)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Floor: the store's last entry and the head area read, the lock's removal
// made durable (a directory sync); with entries missing, the slots after
// the last entry in one read, the bodies of the missing ones, and their
// append with one write and one sync.
void BM_CatchUpCounterStoreFloor(benchmark::State& state) {
  BenchRegister& reg = registerWithWholeStore();
  const std::string path = reg.archive().counterStore().path();
  const std::string entries = testing::readFile(path);
  const size_t kept = entries.size() - size_t(state.range(0)) * CounterStore::kEntrySize;
  const std::string missing = entries.substr(kept);
  DocDescriptor lastEntry;
  lastEntry.fromBytes(
      std::string_view(entries).substr(kept - CounterStore::kEntrySize, DocDescriptor::kSize));
  const uint32_t first = lastEntry.number() + 1;
  const uint32_t last = reg.archive().lastDocument().number;
  auto file = reg.board().open(reg.archivePath(), FileMode::kRead);
  std::string bytes;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::resize_file(path, kept);
    state.ResumeTiming();
    auto store = reg.board().open(path, FileMode::kUpdate);
    store->read(kept - CounterStore::kEntrySize, DocDescriptor::kSize, &bytes);
    file->read(HeadState::kOffset, HeadState::kSize, &bytes);
    reg.board().syncDirectory(reg.board().paths().nvDir);
    if (missing.empty()) continue;
    file->read(L::kFirstSlotOffset + uint64_t{first - 1} * DocDescriptor::kSize,
               size_t{last - first + 1} * DocDescriptor::kSize, &bytes);
    for (size_t at = 0; at < missing.size(); at += CounterStore::kEntrySize) {
      DocDescriptor d;
      d.fromBytes(std::string_view(missing).substr(at, DocDescriptor::kSize));
      file->read(d.bodyOffset(), d.bodyLength(), &bytes);
    }
    store->write(kept, missing);
    store->flush();
    store->sync();
  }
}
BENCHMARK(BM_CatchUpCounterStoreFloor)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// A receipt read back by number: its descriptor, its body, the document
// rebuilt with its items.
void BM_LoadRandomReceipt(benchmark::State& state) {
  BenchRegister& reg = filledRegister(10000);
  FiscalStorage& archive = reg.archive();
  const uint32_t last = archive.lastDocument().number;
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> pick(1, last);
  std::shared_ptr<BaseWorkDocument> doc;
  // Restoring an item writes a diagnostic line for each of its derived
  // elements; the lines still go out, to /dev/null instead of the report.
  archive::QuietStdout quiet;
  for (auto _ : state) {
    uint32_t n = pick(random);
    // Documents 1 and 2 of every hundred are a shift close (or the
    // registration) and a shift open; every other one is a receipt.
    while (n % 100 == 1 || n % 100 == 2) n = pick(random);
    if (archive.loadDocument(n, &doc) != 0 || doc->type() != kReceiptDoc) {
      BenchRegister::fail("load");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadRandomReceipt)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fr

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  fr::releaseFilledRegisters();
  benchmark::Shutdown();
  return 0;
}
