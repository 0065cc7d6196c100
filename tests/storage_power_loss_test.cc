// Power loss at every write of a register's life: the power goes at the
// k-th write (lost with every unsynced change, or torn), the register starts
// again on what is left, works on, and then everything the host saw stored
// is there (and the last of it prints as a copy), the archive checks whole
// and the counter store is what a rebuild makes.
//
// CI tries a sample of the writes; FISCAL_POWER_LOSS_SWEEP=full tries every
// one (see the README).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/status.h"
#include "storage/fiscal_storage.h"
#include "tests/support/line_settings.h"
#include "tests/support/register_fixture.h"
#include "tests/support/register_workload.h"
#include "tools/archive/archive_check.h"

namespace fr::testing {
namespace {

using Cut = FaultBoard::PowerCut;

// The life: registration, two shifts of every document.
std::vector<WorkStep> life() {
  std::mt19937 rng(11);
  std::vector<WorkStep> steps = firstSteps();
  for (int shift = 0; shift < 2; ++shift) {
    for (WorkStep& s : shiftSteps(rng)) steps.push_back(std::move(s));
  }
  return steps;
}

// Runs steps until the power goes; the documents whose close was answered
// with 0 while it was on.
void drive(RegisterFixture& reg, const std::vector<WorkStep>& steps,
           std::vector<SeenDocument>* seen) {
  for (const WorkStep& step : steps) {
    if (reg.board().powerIsOff()) return;
    const Answer answer = reg.call(step.code, step.payload);
    SeenDocument doc;
    if (!reg.board().powerIsOff() && answer.code == 0 && seenDocument(step, answer.data, &doc)) {
      seen->push_back(doc);
    }
  }
}

// What is wrong after the restart, one line each.
std::vector<std::string> problemsAfterRestart(RegisterFixture& reg,
                                              const std::vector<SeenDocument>& seen) {
  std::vector<std::string> problems;
  if (!FrStatus::testFlags(FrStatus::kUsableArchive) || reg.core().storage() == nullptr) {
    problems.push_back("no usable archive after the restart");
    return problems;
  }
  for (const SeenDocument& doc : seen) {
    DocDescriptor d;
    if (!reg.core().storage()->readDescriptor(doc.number, &d) || d.number() != doc.number ||
        d.fiscalSign() != doc.fiscalSign || d.type() != doc.type ||
        FrStatus::lastDocNumber() < doc.number) {
      problems.push_back("document " + std::to_string(doc.number) + " answered 0 is lost");
    }
  }
  // The last document the host saw stored prints as a copy, with its sign.
  if (!seen.empty()) {
    const SeenDocument& doc = seen.back();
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
  return problems;
}

int sweepStride() {
  const char* sweep = std::getenv("FISCAL_POWER_LOSS_SWEEP");
  return sweep != nullptr && std::string(sweep) == "full" ? 1 : 7;
}

TEST(PowerLossTest, AtAnyWriteNothingAnsweredIsLostAndTheArchiveStaysWhole) {
  // The register prints on the virtual printer through a pseudo-terminal.
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  const std::vector<WorkStep> steps = life();
  int writes = 0;
  {
    RegisterFixture reg([](FaultBoard& b) { b.clearFaults(); });
    std::vector<SeenDocument> seen;
    drive(reg, steps, &seen);
    writes = reg.board().writes();
    ASSERT_EQ(seen.size(), 17u);
  }
  int tried = 0;
  std::vector<std::string> failures;  // each failing cut point's first problem
  const int stride = sweepStride();
  for (Cut how : {Cut::kDrop, Cut::kTear}) {
    // The sample starts at a different write for each kind of cut.
    for (int k = how == Cut::kDrop ? 1 : 1 + stride / 2; k <= writes; k += stride) {
      ++tried;
      RegisterFixture reg([&](FaultBoard& b) { b.cutPowerAtWrite(k, how, uint32_t(k)); });
      std::vector<SeenDocument> seen;
      drive(reg, steps, &seen);
      reg.board().clearFaults();
      reg.restart();
      // The register works on: the life once more after the restart (what
      // is done already is refused, a new shift is not).
      const size_t before = seen.size();
      drive(reg, steps, &seen);
      std::vector<std::string> problems = problemsAfterRestart(reg, seen);
      if (seen.size() == before) problems.push_back("no document stored after the restart");
      if (!problems.empty()) {
        failures.push_back((how == Cut::kDrop ? "lost write " : "torn write ") + std::to_string(k) +
                           ": " + problems.front() + " (and " +
                           std::to_string(problems.size() - 1) + " more)");
      }
    }
  }
  std::printf("power cuts tried: %d (at %d writes, lost or torn), %zu failed\n", tried, writes,
              failures.size());
  std::string report;
  for (const std::string& f : failures) report += f + "\n";
  EXPECT_TRUE(failures.empty()) << report;
}

}  // namespace
}  // namespace fr::testing
