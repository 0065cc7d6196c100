// Power loss at every write of a register's life: the power goes at the
// k-th write (lost with every unsynced change, or torn), the register starts
// again on what is left, works on, and then everything the host saw stored
// is there (and the last of it prints as a copy), the archive checks whole,
// the counter store is what a rebuild makes and still holds the entries of
// the card before, and the zero part of the head area is zero.
//
// The life: a registration and shifts on a first card, the card replaced,
// a registration on the new card and more shifts. CI tries a sample of
// the writes; FISCAL_POWER_LOSS_SWEEP=full tries every one (see the
// README).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/status.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/sd_card.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/register_workload.h"
#include "tools/archive/archive_check.h"

namespace fr::testing {
namespace {

using Cut = FaultBoard::PowerCut;
using L = ArchiveLayout;

constexpr int kShiftsOnFirstCard = 9;
constexpr int kShiftsOnSecondCard = 7;
// The sample the test command tries: about this many cuts of each kind.
constexpr int kSampledCuts = 20;

struct Life {
  std::vector<WorkStep> firstCard;
  // Sent after the card is replaced: a registration on it, then shifts.
  std::vector<WorkStep> secondCard;
};

Life life() {
  std::mt19937 rng(11);
  Life l{firstSteps(), firstSteps()};
  for (int shift = 0; shift < kShiftsOnFirstCard + kShiftsOnSecondCard; ++shift) {
    std::vector<WorkStep>& card = shift < kShiftsOnFirstCard ? l.firstCard : l.secondCard;
    for (WorkStep& s : shiftSteps(rng)) card.push_back(std::move(s));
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
};

// Runs steps until the power goes.
void drive(RegisterFixture& reg, const std::vector<WorkStep>& steps, Seen* seen) {
  for (const WorkStep& step : steps) {
    if (reg.board().powerIsOff()) return;
    const Answer answer = reg.call(step.code, step.payload);
    SeenDocument doc;
    if (!reg.board().powerIsOff() && answer.code == 0 && seenDocument(step, answer.data, &doc)) {
      seen->documents.push_back(doc);
      ++seen->stored;
    }
  }
}

// The whole life until the power goes. The first card is taken out with
// the power off and kept aside; the register starts on a new one.
void driveLife(RegisterFixture& reg, const Life& l, Seen* seen) {
  drive(reg, l.firstCard, seen);
  if (reg.board().powerIsOff()) return;
  const std::string card = reg.board().paths().mountPoint;
  std::filesystem::rename(card + kArchiveFileName, reg.dir().file("first-card"));
  seen->documents.clear();
  seen->storeAtReplacement = readFile(reg.board().nvPath(kCounterStoreFileName));
  reg.restart();
  drive(reg, l.secondCard, seen);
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
  // Only the store keeps the first card's shifts.
  const std::string store = readFile(reg.board().nvPath(kCounterStoreFileName));
  if (store.compare(0, seen.storeAtReplacement.size(), seen.storeAtReplacement) != 0) {
    problems.push_back("counter store: the entries of the first card are lost");
  }
  const uint64_t zeroPart =
      L::kSectionCountersOffset + L::kSectionCounterRecords * SectionCounters::kSize;
  const std::string zeros = readFilePart(reg.board().paths().mountPoint + kArchiveFileName,
                                         zeroPart, L::kBaseNumberOffset - zeroPart);
  const size_t dirty = zeros.find_first_not_of('\0');
  if (dirty != std::string::npos) {
    problems.push_back("archive: byte " + std::to_string(zeroPart + dirty) +
                       " of the head area's zero part is not zero");
  }
  return problems;
}

bool fullSweep() {
  const char* sweep = std::getenv("FISCAL_POWER_LOSS_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full";
}

TEST(PowerLossTest, AtAnyWriteNothingAnsweredIsLostAndTheArchiveStaysWhole) {
  // The register prints on the virtual printer through a pseudo-terminal.
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  const Life steps = life();
  // After the restart the register works on: a registration (refused while
  // a shift is open) and a shift (the open one, or a new one).
  std::vector<WorkStep> workOn = firstSteps();
  std::mt19937 rng(12);
  for (WorkStep& s : shiftSteps(rng)) workOn.push_back(std::move(s));
  int writes = 0;
  size_t documents = 0;
  {
    RegisterFixture reg([](FaultBoard& b) { b.clearFaults(); });
    Seen seen;
    driveLife(reg, steps, &seen);
    writes = reg.board().writes();
    documents = seen.stored;
    ASSERT_EQ(documents, 2 + 8u * (kShiftsOnFirstCard + kShiftsOnSecondCard));
  }
  int tried = 0;
  std::vector<std::string> failures;  // each failing cut point's first problem
  const int stride = fullSweep() ? 1 : std::max(1, writes / kSampledCuts);
  for (Cut how : {Cut::kDrop, Cut::kTear}) {
    // The sample starts at a different write for each kind of cut.
    for (int k = how == Cut::kDrop ? 1 : 1 + stride / 2; k <= writes; k += stride) {
      ++tried;
      RegisterFixture reg([&](FaultBoard& b) { b.cutPowerAtWrite(k, how, uint32_t(k)); });
      Seen seen;
      driveLife(reg, steps, &seen);
      reg.board().clearFaults();
      reg.restart();
      const size_t before = seen.stored;
      drive(reg, workOn, &seen);
      std::vector<std::string> problems = problemsAfterRestart(reg, seen);
      if (seen.stored == before) problems.push_back("no document stored after the restart");
      if (!problems.empty()) {
        failures.push_back((how == Cut::kDrop ? "lost write " : "torn write ") + std::to_string(k) +
                           ": " + problems.front() + " (and " +
                           std::to_string(problems.size() - 1) + " more)");
      }
    }
  }
  std::printf(
      "power cuts tried: %d (at %d writes of a life of %zu documents, lost or torn), %zu failed\n",
      tried, writes, documents, failures.size());
  std::string report;
  for (const std::string& f : failures) report += f + "\n";
  EXPECT_TRUE(failures.empty()) << report;
}

}  // namespace
}  // namespace fr::testing
