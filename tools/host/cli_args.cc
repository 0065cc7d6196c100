/*
 * Splits the arguments into words and options in one pass, driven by a table that says which
 * options take a value. Options are kept in a multimap, so repeats survive and a caller can ask
 * for the last value or for all of them. Whether an option suits the subcommand is not checked
 * here; the global mark in the table is there for that.
 */
#include "tools/host/cli_args.h"

#include <algorithm>

namespace fr::host {
namespace {

const OptionInfo* findOption(std::string_view name) {
  for (const OptionInfo& s : knownOptions()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace

const std::vector<OptionInfo>& knownOptions() {
  // Built once on first use and never changed, so the pointers findOption returns into it stay
  // valid. The columns are name, takesValue, global.
  static const std::vector<OptionInfo> kOptions = {
      // Global options.
      {"port", true, true},
      {"cashier", true, true},
      {"password", true, true},
      {"json", false, true},
      {"trace", false, true},
      {"timeout", true, true},
      {"retries", true, true},
      {"help", false, true},
      // Options of the subcommands.
      {"type", true, false},
      {"cashier-name", true, false},
      {"name", true, false},
      {"price", true, false},
      {"qty", true, false},
      {"unit", true, false},
      {"tax", true, false},
      {"section", true, false},
      {"discount", true, false},
      {"discount-sum", true, false},
      {"code", true, false},
      {"extra-code", true, false},
      {"text", true, false},
      {"cash", true, false},
      {"card", true, false},
      {"inn", true, false},
      {"regnum", true, false},
      {"text1", true, false},
      {"text2", true, false},
      {"text3", true, false},
      {"from", true, false},
      {"rights", true, false},
      {"entry-password", true, false},
      {"kind", true, false},
      {"value", true, false},
      {"center", false, false},
      {"right", false, false},
      {"bold", false, false},
      {"double", false, false},
      {"reverse", false, false},
      {"cut", false, false},
      {"font", true, false},
      {"spacing", true, false},
      {"with-cashier", false, false},
  };
  return kOptions;
}

bool isGlobalOption(std::string_view name) {
  const OptionInfo* info = findOption(name);
  return info != nullptr && info->global;
}

// Adds to what the object already holds, and on failure keeps what was read before the bad token.
// Use a fresh object for each command line.
bool CommandLine::parse(const std::vector<std::string>& args, std::string* error) {
  bool wordsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only "--" followed by at least one character starts an option, so "-", "-5" and "-12.50" are
    // words. The first bare "--" is dropped and switches the mode; a second one is kept as a word.
    if (wordsOnly || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      if (!wordsOnly && a == "--") {
        wordsOnly = true;
      } else {
        words_.push_back(a);
      }
      continue;
    }
    size_t eq = a.find('=');
    // Cuts at the first equals sign. For "--name=a=b" eq is 6, the name is the 4 characters from
    // 2, and the value is "a=b". "--name=" gives an empty value.
    std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionInfo* info = findOption(name);
    if (info == nullptr) {
      *error = "unknown option --" + name;
      return false;
    }
    std::string value;
    if (eq != std::string::npos) {
      if (!info->takesValue) {
        *error = "option --" + name + " takes no value";
        return false;
      }
      value = a.substr(eq + 1);
    } else if (info->takesValue) {
      if (i + 1 >= args.size()) {
        *error = "option --" + name + " needs a value";
        return false;
      }
      // Takes the next token whatever it looks like: "--name --json" sets name to "--json" and
      // does not turn JSON on.
      value = args[++i];
    }
    // A multimap keeps equal keys in the order of insertion, which value() and values() rely on.
    // An option without a value is stored with an empty one so that has() finds it.
    options_.emplace(name, value);
  }
  return true;
}

std::optional<std::string> CommandLine::value(std::string_view option) const {
  auto range = options_.equal_range(std::string(option));
  if (range.first == range.second) return std::nullopt;
  return std::prev(range.second)->second;
}

std::vector<std::string> CommandLine::values(std::string_view option) const {
  std::vector<std::string> out;
  auto range = options_.equal_range(std::string(option));
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

std::vector<std::string> CommandLine::optionNames() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : options_) {
    // The map is sorted, so repeats are neighbours and comparing with the last name is enough. The
    // names come out in alphabetical order, not as typed.
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

}  // namespace fr::host
