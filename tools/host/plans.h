// What the host sends for each named command: the table of commands (their
// words, options and help), and the plan of requests one command makes. A
// plan is made in full before anything is sent, so a malformed command
// sends nothing. The command line and the batch mode of fiscal-host fill a
// CommandInput; so can any other front end.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/answer_json.h"

namespace fr::host {

// One named command as given: its path ("receipt", "open"), the words after
// it, the values of its options in the order given (the cashier header
// comes from "cashier" and "password"), and the flags set.
struct CommandInput {
  std::vector<std::string> path;
  std::vector<std::string> words;
  std::map<std::string, std::vector<std::string>> options;
  std::set<std::string> flags;
};

struct OptionSpec {
  enum class Kind { kValue, kRepeated, kFlag };
  std::string_view name;  // without the dashes
  Kind kind;
  std::string_view valueName;  // "AMOUNT"; empty for a flag
  std::string_view help;
};

class PlanInput;
struct Plan;

struct CommandSpec {
  std::vector<std::string_view> path;
  std::string_view words;  // "AMOUNT", "[FIELD...]"; empty when it takes none
  std::string_view help;
  std::vector<OptionSpec> options;
  size_t minWords;
  size_t maxWords;  // kAnyWords: no limit
  // Makes the plan; nullptr for a command that only groups others.
  bool (*build)(PlanInput& input, Plan* plan);
};
inline constexpr size_t kAnyWords = static_cast<size_t>(-1);

// Every command, parents before their children.
std::span<const CommandSpec> commandSpecs();
// The command whose path is exactly this one, or nullptr.
const CommandSpec* findCommand(const std::vector<std::string>& path);

struct Step {
  uint8_t command = 0;
  std::string payload;
  AnswerKind kind = AnswerKind::kNone;
  // The open document this step works on, for the words said when it is
  // dropped ("receipt" for an item); empty when the answer tells.
  std::string_view document;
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

// False with *error, one line, when the input cannot be made into requests:
// an unknown command, an option it does not take, a value that is malformed
// or that the register would refuse or cut.
bool makePlan(const CommandInput& input, Plan* plan, std::string* error);

// The rights names and the tax rate form, for the help text.
std::string valueFormsText();

}  // namespace fr::host
