// The tables of docs/protocol.md that the register's own tables make, as
// the host tool also uses them: what each kind of document takes, who
// answers each command, and how long each printing command can take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/answer_time.h"
#include "documents/accepted_elements.h"
#include "hostlink/host_link.h"
#include "printing/printer_link.h"
#include "tests/support/doc_text.h"
#include "tools/host/answer_times.h"
#include "tools/host/commands.h"
#include "tools/host/elements.h"

namespace fr::host {
namespace {

using fr::testing::linesBetween;
using fr::testing::readDoc;
using fr::testing::tableRows;
using std::chrono::milliseconds;

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// Compared as whole tables, so that a mismatch shows the table to write.
void expectTable(const std::string& from, const std::string& to,
                 const std::vector<std::string>& expected) {
  EXPECT_EQ(joined(tableRows(linesBetween(readDoc("protocol.md"), from, to))), joined(expected));
}

TEST(ToolsProtocolReference, WhatEachDocumentTakes) {
  std::vector<std::string> rows;
  for (const DocumentElements& d : acceptedElements()) {
    rows.push_back("| " + std::to_string(d.type) + " " + documentWord(d.type) + " | " +
                   acceptedElementsText(d.type) + " |");
  }
  expectTable("#### What each document takes", "\n#", rows);
}

TEST(ToolsProtocolReference, WhoAnswersEachCommand) {
  std::string local;
  std::vector<std::string> rows;
  for (int code = 0; code <= 255; ++code) {
    const HostLink::Route route = HostLink::routeOf(static_cast<uint8_t>(code));
    if (!route.local) continue;
    if (route.coreFirst == 0) {
      local += (local.empty() ? "" : ", ") + std::to_string(code);
      continue;
    }
    rows.push_back("| " + std::to_string(code) + " | the line, once the core has run " +
                   std::to_string(route.coreFirst) + " (" +
                   std::string(commandName(route.coreFirst)) +
                   "): it waits for the core like any other |");
  }
  rows.insert(rows.begin(),
              "| " + local + " | the line itself, from the register's records: never the core |");
  rows.push_back("| every other | the core, one command after another |");
  expectTable("#### Who answers each command", "\n#", rows);
}

TEST(ToolsProtocolReference, WorstCaseOfEachPrintingCommand) {
  using G = CommandTime::Grows;
  std::vector<std::string> rows;
  for (const CommandTime& t : commandTimes()) {
    std::string name = std::to_string(t.code) + " " + std::string(commandName(t.code));
    if (t.code == kReport) name += ", kind " + std::to_string(t.reportKind);
    const milliseconds fixed =
        t.statusQueries * PrinterLink::kSilentStatus + t.failingPieces * PrinterLink::kFailedPrint;
    std::string failing = std::to_string(t.failingPieces);
    std::string worst = durationText(fixed);
    if (t.grows == G::kWithCopiedDocument) {
      failing = "every piece of the copy";
      worst += " + " + durationText(PrinterLink::kFailedPrint) + " a piece";
    } else if (t.grows == G::kWithTape) {
      worst += " + the printing of the shift's documents";
    }
    rows.push_back("| " + name + " | " + std::to_string(t.statusQueries) + " | " + failing + " | " +
                   worst + " |");
  }
  expectTable("#### Worst case of each printing command", "\n#", rows);

  // The figures the text around the table gives, from the same constants.
  const std::string doc = readDoc("protocol.md");
  const std::string line = std::to_string((HostLink::kAnswerPause + queueTicks()).count());
  const std::vector<std::string> figures = {
      "worst case = q × " + durationText(PrinterLink::kSilentStatus) + " + f × " +
          durationText(PrinterLink::kFailedPrint) + " + " + line + " ms",
      "a reset takes " + durationText(PrinterLink::kSilentReset),
      std::to_string(mostCopyPieces()) + " pieces",
      durationText(worstCoreTime(*findCommandTime(kCopy, 0), mostCopyPieces())),
      "up to " + durationText(worstStartUp(false)),
      durationText(worstStartUp(true)) + " when it builds its counter store",
  };
  for (const std::string& f : figures) EXPECT_NE(doc.find(f), std::string::npos) << f;
}

}  // namespace
}  // namespace fr::host
