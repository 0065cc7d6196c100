// The command line of fiscal-host split into words and options. Every
// option has one meaning and one arity wherever it appears, so the line can
// be split before the subcommand is known; "--name value" and
// "--name=value" are the same, and "--" makes every later token a word.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fr::host {

struct OptionInfo {
  std::string_view name;  // without the dashes
  bool takesValue;
  bool global;  // allowed with every subcommand
};

// All options the tool knows.
const std::vector<OptionInfo>& knownOptions();
bool isGlobalOption(std::string_view name);

class CommandLine {
 public:
  // False with *error set for an unknown option or a missing value.
  bool parse(const std::vector<std::string>& args, std::string* error);

  const std::vector<std::string>& words() const { return words_; }
  bool has(std::string_view option) const { return options_.count(std::string(option)) > 0; }
  // The last value given for the option.
  std::optional<std::string> value(std::string_view option) const;
  // Every value given, in order.
  std::vector<std::string> values(std::string_view option) const;
  // The options given, without repeats.
  std::vector<std::string> optionNames() const;

 private:
  std::vector<std::string> words_;
  std::multimap<std::string, std::string> options_;
};

}  // namespace fr::host
