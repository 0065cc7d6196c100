// A fault at every write of a register's life: the power cut at the k-th
// write (lost with every unsynced change, torn at a byte, or torn at each
// of its sector boundaries), also once more at any write of the start-up
// that recovers from it; or, with the power on, the k-th write failing with
// nothing written, torn (at a byte or at each sector boundary), failing
// with every byte written (a failed flush whose bytes stay), or the card
// pulled right after it and put back for the next start. The register starts again on what is
// left, works on, and then: everything the host saw stored is there (and
// the last of it prints as a copy), nothing it was answered an error for is
// (at most the document whose answer the power cut took), the archive
// checks whole, the counter store is what a rebuild makes and still holds
// the entries of the card before, the record of the last document is whole
// and names the archive's last document, and the zero part of the head area
// is zero.
//
// Two lives: a long one, a registration and shifts on a first card that
// then dies (replaced without an archive close), a registration on the new
// card and more shifts; and a short one whose first card is closed before
// it is replaced, for the faults with the power on and the cuts during the
// recovery. CI tries a sample of the writes; FISCAL_POWER_LOSS_SWEEP=full
// tries every one (see the README).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/last_document_record.h"
#include "storage/sd_card.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/register_workload.h"
#include "tools/archive/archive_check.h"

namespace fr::testing {
namespace {

using Cut = FaultBoard::PowerCut;
using L = ArchiveLayout;

// The sample the test command tries: about this many writes for each kind
// of fault.
constexpr int kSampledCuts = 20;
constexpr int kSampledPowerOnFaults = 8;
// A write torn at its sector boundaries is tried at each of them when it
// has at most kMostSectorTears (every write of a store has), otherwise at
// kLongWriteTears spread over it (the zeros of an archive's creation, all
// alike).
constexpr int kMostSectorTears = 16;
constexpr int kLongWriteTears = 4;

struct Life {
  std::vector<WorkStep> firstCard;
  // Sent after the card is replaced: a registration on it, then shifts.
  std::vector<WorkStep> secondCard;
};

Life life(int shiftsOnFirstCard, int shiftsOnSecondCard, bool closeFirstCard) {
  std::mt19937 rng(11);
  Life l{firstSteps(), firstSteps()};
  for (int shift = 0; shift < shiftsOnFirstCard + shiftsOnSecondCard; ++shift) {
    std::vector<WorkStep>& card = shift < shiftsOnFirstCard ? l.firstCard : l.secondCard;
    for (WorkStep& s : shiftSteps(rng)) card.push_back(std::move(s));
  }
  if (closeFirstCard) {
    for (WorkStep& s : archiveCloseSteps()) l.firstCard.push_back(std::move(s));
  }
  return l;
}

// What the host saw of the register while the power was on.
struct Seen {
  // The documents answered with 0 on the card in the register.
  std::vector<SeenDocument> documents;
  // The counter store when the card was replaced; empty before.
  std::string storeAtReplacement;
  size_t stored = 0;  // documents answered 0 on either card
  // The power went in the middle of a document's close: it may be stored.
  bool inFlight = false;
};

// Runs steps until the power goes.
void drive(RegisterFixture& reg, const std::vector<WorkStep>& steps, Seen* seen) {
  for (const WorkStep& step : steps) {
    if (reg.board().powerIsOff()) return;
    const Answer answer = reg.call(step.code, step.payload);
    if (reg.board().powerIsOff()) {
      seen->inFlight = step.storesDocument;
      return;
    }
    SeenDocument doc;
    if (answer.code == 0 && seenDocument(step, answer.data, &doc)) {
      seen->documents.push_back(doc);
      ++seen->stored;
    }
  }
}

// The card is taken out with the power off and kept aside; the register
// starts on a new one.
void replaceCard(RegisterFixture& reg, Seen* seen) {
  std::filesystem::rename(reg.archivePath(), reg.dir().file("first-card"));
  seen->documents.clear();
  seen->storeAtReplacement = readFile(reg.board().nvPath(kCounterStoreFileName));
  reg.restart();
}

// The whole life until the power goes.
void driveLife(RegisterFixture& reg, const Life& l, Seen* seen) {
  drive(reg, l.firstCard, seen);
  if (reg.board().powerIsOff()) return;
  replaceCard(reg, seen);
  drive(reg, l.secondCard, seen);
}

// The documents the archive in the register holds: base + 1 … last.
uint32_t documentsInArchive(RegisterFixture& reg) {
  const uint32_t base = loadU32(readFilePart(reg.archivePath(), L::kBaseNumberOffset, 4), 0);
  const uint32_t last = reg.core().storage()->lastDocument().number;
  return last > base ? last - base : 0;
}

// What is wrong after the restart, one line each.
std::vector<std::string> problemsAfterRestart(RegisterFixture& reg, const Seen& seen) {
  std::vector<std::string> problems;
  if (!FrStatus::testFlags(FrStatus::kUsableArchive) || reg.core().storage() == nullptr) {
    problems.push_back("no usable archive after the restart");
    return problems;
  }
  for (const SeenDocument& doc : seen.documents) {
    DocDescriptor d;
    if (!reg.core().storage()->readDescriptor(doc.number, &d) || d.number() != doc.number ||
        d.fiscalSign() != doc.fiscalSign || d.type() != doc.type ||
        FrStatus::lastDocNumber() < doc.number) {
      problems.push_back("document " + std::to_string(doc.number) + " answered 0 is lost");
    }
  }
  // Numbers follow each other: any document more than those answered 0 is
  // one that was answered with an error, or the one the power cut took.
  const size_t held = documentsInArchive(reg);
  const size_t answered = seen.documents.size();
  if (held < answered || held > answered + (seen.inFlight ? 1 : 0)) {
    problems.push_back("the archive holds " + std::to_string(held) + " documents, " +
                       std::to_string(answered) + " were answered 0" +
                       (seen.inFlight ? " and one was cut short" : ""));
  }
  // The last document the host saw stored prints as a copy, with its sign.
  if (!seen.documents.empty()) {
    const SeenDocument& doc = seen.documents.back();
    const size_t mark = reg.paper().size();
    char sign[16];
    std::snprintf(sign, sizeof sign, "%010u", doc.fiscalSign);
    if (reg.call(178, RegisterFixture::admin() + le32(doc.number)).code != 0 ||
        !printedInOrder(reg.paperSince(mark), {std::string("ФП ") + sign})) {
      problems.push_back("no copy of document " + std::to_string(doc.number));
    }
  }
  for (std::string& line : archive::checkArchive(archive::resolvePaths(reg.dir().path(), "", ""))) {
    problems.push_back(std::move(line));
  }
  // Only the store keeps the first card's shifts. A partial entry at its
  // end (an append torn with the power on) is none: the next append cuts it
  // off.
  const std::string store = readFile(reg.board().nvPath(kCounterStoreFileName));
  const std::string& atReplacement = seen.storeAtReplacement;
  const size_t entries = atReplacement.size() - atReplacement.size() % CounterStore::kEntrySize;
  if (store.compare(0, entries, atReplacement, 0, entries) != 0) {
    problems.push_back("counter store: the entries of the first card are lost");
  }
  LastDocumentRecord record;
  const uint32_t last = reg.core().storage()->lastDocument().number;
  if (LastDocumentFile(reg.board()).load(&record) != LastDocumentFile::State::kWhole) {
    problems.push_back("the record of the last document is not whole");
  } else if (record.number != last || record.failedNumber != 0) {
    problems.push_back("the record of the last document names document " +
                       std::to_string(record.number) + " (failed " +
                       std::to_string(record.failedNumber) + "), the archive ends at " +
                       std::to_string(last));
  }
  const uint64_t zeroPart =
      L::kSectionCountersOffset + L::kSectionCounterRecords * SectionCounters::kSize;
  const std::string zeros =
      readFilePart(reg.archivePath(), zeroPart, L::kBaseNumberOffset - zeroPart);
  const size_t dirty = zeros.find_first_not_of('\0');
  if (dirty != std::string::npos) {
    problems.push_back("archive: byte " + std::to_string(zeroPart + dirty) +
                       " of the head area's zero part is not zero");
  }
  return problems;
}

// A worker's report through its pipe, whole.
void writeAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  return text;
}

bool fullSweep() {
  const char* sweep = std::getenv("FISCAL_POWER_LOSS_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full";
}

// The faults, each armed at the k-th write (of the card's files for a
// pulled card, of any file otherwise).
enum class Fault {
  kLost,
  kTorn,
  kTornAtSector,
  kFailed,
  kShort,
  kShortAtSector,
  kUnflushed,
  kPulled
};

struct FaultKind {
  Fault fault;
  const char* name;
};
constexpr FaultKind kPowerCuts[] = {{Fault::kLost, "lost write"},
                                    {Fault::kTorn, "torn write"},
                                    {Fault::kTornAtSector, "write torn at a sector boundary"}};
constexpr FaultKind kPowerOnFaults[] = {
    {Fault::kFailed, "failed write"},
    {Fault::kShort, "short write"},
    {Fault::kShortAtSector, "short write ending at a sector boundary"},
    {Fault::kUnflushed, "failed write whose bytes stay"},
    {Fault::kPulled, "card pulled after write"},
};

bool atSector(Fault fault) {
  return fault == Fault::kTornAtSector || fault == Fault::kShortAtSector;
}

// The fault at the k-th write; one torn at a sector boundary keeps what
// lies before its boundary-th one.
void arm(FaultBoard& board, Fault fault, int k, int boundary) {
  switch (fault) {
    case Fault::kLost:
      board.cutPowerAtWrite(k, Cut::kDrop);
      break;
    case Fault::kTorn:
      board.cutPowerAtWrite(k, Cut::kTear, static_cast<uint32_t>(k));
      break;
    case Fault::kTornAtSector:
      board.cutPowerAtWrite(k, Cut::kTearAtSector, static_cast<uint32_t>(boundary));
      break;
    case Fault::kFailed:
      board.failNthWrite(k);
      break;
    case Fault::kShort:
      board.tearNthWrite(k, "", std::mt19937(static_cast<uint32_t>(k))() % 4096);
      break;
    case Fault::kShortAtSector:
      board.tearNthWriteAtSector(k, "", boundary);
      break;
    case Fault::kUnflushed:
      board.tearNthWrite(k, "", SIZE_MAX);
      break;
    case Fault::kPulled:
      board.pullCardAfterWrite(k);
      break;
  }
}

// The register works on after the restart: a registration (refused while a
// shift is open) and a shift (the open one, or a new one).
std::vector<WorkStep> workOn() {
  std::vector<WorkStep> steps = firstSteps();
  std::mt19937 rng(12);
  for (WorkStep& s : shiftSteps(rng)) steps.push_back(std::move(s));
  return steps;
}

// A sweep over one life, with its figures.
class Sweep {
 public:
  explicit Sweep(Life life) : life_(std::move(life)), workOn_(workOn()) {
    RegisterFixture reg([](FaultBoard& b) { b.clearFaults(); });
    Seen seen;
    driveLife(reg, life_, &seen);
    writes_ = reg.board().writes();
    cardWrites_ = reg.board().cardWrites();
    documents_ = seen.stored;
    for (const FaultBoard::Write& w : reg.board().writeLog()) {
      boundaries_.push_back(FaultBoard::sectorBoundaries(w.offset, w.size));
    }
  }

  size_t documents() const { return documents_; }
  int writes() const { return writes_; }

  // Each fault of the kind at every write (or a sample of them); a tear
  // at a sector boundary at every write of more than one sector, at each
  // boundary (the sample: at one). With recover, a power cut is followed
  // by a start-up cut in turn at each of its own writes (torn at its first
  // sector boundary for that kind). The full sweep shares the writes out
  // among worker processes, one for each processor the test may run on.
  void run(const FaultKind& kind, bool recover = false) {
    const int last = kind.fault == Fault::kPulled ? cardWrites_ : writes_;
    const bool cut = kind.fault == Fault::kLost || kind.fault == Fault::kTorn ||
                     kind.fault == Fault::kTornAtSector;
    std::vector<int> candidates;
    for (int k = 1; k <= last; ++k) {
      if (!atSector(kind.fault) || boundaries_[size_t(k - 1)] > 0) candidates.push_back(k);
    }
    const int count = static_cast<int>(candidates.size());
    const int sample = cut ? kSampledCuts : kSampledPowerOnFaults;
    const int stride = fullSweep() ? 1 : std::max(1, count / sample);
    // The sample starts at a different write for each kind of fault.
    std::vector<std::pair<int, int>> faults;  // the write, the boundary
    for (int i = static_cast<int>(kind.fault) * stride / 8 % stride; i < count; i += stride) {
      const int k = candidates[size_t(i)];
      if (!atSector(kind.fault)) {
        faults.emplace_back(k, 0);
        continue;
      }
      const int b = boundaries_[size_t(k - 1)];
      if (!fullSweep()) {
        faults.emplace_back(k, (b + 1) / 2);
      } else if (b <= kMostSectorTears) {
        for (int t = 1; t <= b; ++t) faults.emplace_back(k, t);
      } else {
        for (int t = 0; t < kLongWriteTears; ++t) {
          faults.emplace_back(k, 1 + t * (b - 1) / (kLongWriteTears - 1));
        }
      }
    }
    inWorkers(fullSweep() ? processors() : 1, faults.size(), [&](size_t i) {
      const auto [k, boundary] = faults[i];
      const int recoveryWrites = runOnce(kind, k, boundary, 0);
      for (int j = 1; recover && j <= recoveryWrites; ++j) runOnce(kind, k, boundary, j);
    });
  }

  void report(const char* life) {
    std::printf(
        "%s: %d faults tried (at %d writes, %d of them on the card, of a life of %zu "
        "documents; %d cuts in the recovery among them), %zu failed\n",
        life, tried_, writes_, cardWrites_, documents_, recoveryCuts_, failures_.size());
    std::string text;
    for (const std::string& f : failures_) text += f + "\n";
    EXPECT_TRUE(failures_.empty()) << text;
  }

 private:
  static int processors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
  }

  // job(i) for i < count, shared out among this many processes: each
  // worker sends back its figures and failures through a pipe. The test
  // process has no thread of its own then, so each worker starts clean.
  template <typename Job>
  void inWorkers(int workers, size_t count, Job job) {
    if (workers <= 1) {
      for (size_t i = 0; i < count; ++i) job(i);
      return;
    }
    // What the test printed so far stays with it, not with every worker's
    // copy of the buffer.
    std::fflush(stdout);
    std::vector<std::pair<pid_t, int>> children;
    for (int w = 0; w < workers; ++w) {
      int out[2];
      if (pipe(out) != 0) {
        ADD_FAILURE() << "no pipe for a worker";
        break;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        ::close(out[0]);
        tried_ = recoveryCuts_ = 0;
        failures_.clear();
        for (size_t i = static_cast<size_t>(w); i < count; i += static_cast<size_t>(workers)) {
          job(i);
        }
        if (::testing::Test::HasFailure()) failures_.push_back("a check failed in a worker");
        std::string text = std::to_string(tried_) + " " + std::to_string(recoveryCuts_) + "\n";
        for (const std::string& f : failures_) text += f + "\n";
        writeAll(out[1], text);
        _exit(0);
      }
      ::close(out[1]);
      children.emplace_back(pid, out[0]);
    }
    for (const auto& [pid, fd] : children) {
      std::string text = readAll(fd);
      ::close(fd);
      int status = 0;
      waitpid(pid, &status, 0);
      std::istringstream in(text);
      int tried = 0, recoveryCuts = 0;
      std::string line;
      if (!(in >> tried >> recoveryCuts) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failures_.push_back("a worker ended without its figures");
      }
      tried_ += tried;
      recoveryCuts_ += recoveryCuts;
      std::getline(in, line);
      while (std::getline(in, line)) failures_.push_back(line);
    }
  }

  // The life with the fault at write k; after a power cut with j > 0, the
  // start-up cut at its own write j. The writes of the recovery start-up.
  int runOnce(const FaultKind& kind, int k, int boundary, int j) {
    ++tried_;
    RegisterFixture reg([&](FaultBoard& b) { arm(b, kind.fault, k, boundary); });
    Seen seen;
    driveLife(reg, life_, &seen);
    const bool cut = reg.board().powerIsOff();
    // A start-up that has to make the archive again is a creation, whose
    // every write the first cut tries already: only a start-up that mends
    // a whole archive and the files beside it is cut in turn.
    const bool mends = cut && readFilePart(reg.archivePath(), 0, 4) == le32(L::kMagic);
    reg.board().clearFaults();
    if (j > 0 && cut) {
      ++recoveryCuts_;
      arm(reg.board(), kind.fault, j, 1);
      reg.restart();
      reg.board().clearFaults();
    }
    reg.restart();
    const int recoveryWrites = mends ? reg.board().writes() : 0;
    // An archive close the start-up completed: the card is replaced, as the
    // life goes on.
    if (FrStatus::testFlags(FrStatus::kArchiveClosed)) replaceCard(reg, &seen);
    const size_t before = seen.stored;
    drive(reg, workOn_, &seen);
    std::vector<std::string> problems = problemsAfterRestart(reg, seen);
    if (seen.stored == before) problems.push_back("no document stored after the restart");
    if (!problems.empty()) {
      failures_.push_back(std::string(kind.name) + " " + std::to_string(k) +
                          (boundary > 0 ? " at boundary " + std::to_string(boundary) : "") +
                          (j > 0 ? ", recovery cut at write " + std::to_string(j) : "") + ": " +
                          problems.front() + " (and " + std::to_string(problems.size() - 1) +
                          " more)");
    }
    return recoveryWrites;
  }

  Life life_;
  std::vector<WorkStep> workOn_;
  int writes_ = 0;
  int cardWrites_ = 0;
  // The sector boundaries inside each write of the life without a fault.
  std::vector<int> boundaries_;
  size_t documents_ = 0;
  int tried_ = 0;
  int recoveryCuts_ = 0;
  std::vector<std::string> failures_;
};

TEST(PowerLossTest, AtAnyWriteNothingAnsweredIsLostAndTheArchiveStaysWhole) {
  // The register prints on the virtual printer through a pseudo-terminal.
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  constexpr int kShiftsOnFirstCard = 9;
  constexpr int kShiftsOnSecondCard = 7;
  Sweep sweep(life(kShiftsOnFirstCard, kShiftsOnSecondCard, false));
  ASSERT_EQ(sweep.documents(), 2 + 8u * (kShiftsOnFirstCard + kShiftsOnSecondCard));
  for (const FaultKind& kind : kPowerCuts) sweep.run(kind);
  sweep.report("power cuts, the first card dies");
}

TEST(PowerLossTest, AtAnyWriteAFaultWithThePowerOnOrInTheRecoveryKeepsThePromises) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  Sweep sweep(life(2, 1, true));
  // Two shifts and the archive's close, then a registration and a shift.
  ASSERT_EQ(sweep.documents(), 2 + 8u * 3 + 1);
  for (const FaultKind& kind : kPowerOnFaults) sweep.run(kind);
  for (const FaultKind& kind : kPowerCuts) sweep.run(kind, /*recover=*/true);
  sweep.report("faults with the power on and cuts in the recovery, the first card closed");
}

}  // namespace
}  // namespace fr::testing
