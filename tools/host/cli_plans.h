// What fiscal-host sends for each subcommand: the table of subcommands, and
// the plan of requests one command line makes. A plan is made in full
// before the line is opened, so a malformed request sends nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/cli_args.h"
#include "tools/host/describe.h"

namespace fr::host {

struct Step {
  uint8_t command = 0;
  std::string payload;
  AnswerKind kind = AnswerKind::kNone;
};

struct Plan {
  // What to do when the first step opened a document and a later step of a
  // one-shot document (a shift, a cash document, a registration, the archive
  // close) is refused: cancel the document, so none stays open; and the
  // preview, which always cancels the document it opened to print.
  enum class Cleanup { kNone, kCancelOnFailure, kCancelAtEnd };

  std::vector<Step> steps;
  Cleanup cleanup = Cleanup::kNone;
  // Queries that do not depend on each other all run even when one is refused.
  bool independent = false;
  // Ask for the register's last answer instead of sending requests.
  bool lastAnswer = false;
};

// False with *error, one line, when the command line cannot be made into
// requests: an unknown subcommand, an option it does not take, a value that
// is malformed or that the register would refuse or cut.
bool makePlan(const CommandLine& line, Plan* plan, std::string* error);

// The list of subcommands with their arguments.
std::string usageText();

}  // namespace fr::host
