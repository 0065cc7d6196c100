// The registers behind one bridge, each with its own line, state file and
// turn on the line: a shop's registers are served by one bridge, and
// exactly-once holds for each of them on its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/bridge/bridge.h"
#include "tools/bridge/register_line.h"
#include "tools/bridge/request_store.h"

namespace fr::bridge {

// One --line: NAME=PATH, or PATH alone for a bridge of one register.
struct LineArgument {
  std::string name;  // empty when none was given
  std::string path;
};

// A register name: 1 to 32 of a-z, 0-9, '-' and '_', starting with a
// letter or digit; it is a path segment of the routes.
bool validRegisterName(const std::string& name);

// The --line options; false with *error when they are mixed (named and
// not), a name is bad or given twice, or there are none.
bool parseLines(const std::vector<std::string>& given, std::vector<LineArgument>* out,
                std::string* error);

// The name a register given without one is served under.
inline constexpr const char* kDefaultRegisterName = "default";

struct Register {
  std::string name;
  std::string linePath;
  std::string statePath;
  std::unique_ptr<RegisterLine> line;
  std::unique_ptr<RequestStore> store;
  std::unique_ptr<Bridge> bridge;
};

// Opens the state of each register: statePath itself for one register
// given without a name, else statePath is a directory (made when missing)
// holding NAME.db for each. False with *error when one cannot be opened.
bool openRegisters(const std::vector<LineArgument>& lines, const std::string& statePath,
                   const BridgeOptions& options, std::vector<std::unique_ptr<Register>>* out,
                   std::string* error);

}  // namespace fr::bridge
