/*
 * Turns the --line arguments into opened registers in two steps. parseLines() checks the arguments
 * as a set and touches no file; openRegisters() then builds, for each, the store, the line and the
 * bridge that works on both. The second step relies on the first: it needs at least one entry, and
 * takes the first entry's name as the sign that all are named.
 */
#include "tools/bridge/registers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace fr::bridge {

bool validRegisterName(const std::string& name) {
  if (name.empty() || name.size() > 32 || name[0] == '-' || name[0] == '_') return false;
  for (char c : name) {
    // Neither '/' nor '.' passes, so a name stays a single path segment, in the routes and in
    // NAME.db.
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool parseLines(const std::vector<std::string>& given, std::vector<LineArgument>* out,
                std::string* error) {
  std::vector<LineArgument> lines;
  std::set<std::string> names;
  for (const std::string& g : given) {
    // The first '=' divides, so "a=b=c" is name a with path "b=c", and a bare path holding '=' is
    // read as NAME=PATH too.
    size_t eq = g.find('=');
    LineArgument line{"", g};
    if (eq != std::string::npos) {
      line = LineArgument{g.substr(0, eq), g.substr(eq + 1)};
      if (!validRegisterName(line.name) || line.path.empty()) {
        *error = "bad --line '" + g +
                 "': give NAME=PATH, NAME of a-z, 0-9, '-' and '_' (at most 32), or PATH alone";
        return false;
      }
      if (!names.insert(line.name).second) {
        *error = "the register name '" + line.name + "' is given twice";
        return false;
      }
    }
    lines.push_back(line);
  }
  if (lines.empty()) {
    *error = "give --line PATH, or --line NAME=PATH for each register";
    return false;
  }
  // Checked after the loop because a bare PATH is allowed or not depending on how many were given.
  for (const LineArgument& l : lines) {
    if (l.name.empty() && lines.size() > 1) {
      *error = "with several registers, give each --line as NAME=PATH";
      return false;
    }
  }
  *out = std::move(lines);
  return true;
}

bool openRegisters(const std::vector<LineArgument>& lines, const std::string& statePath,
                   const BridgeOptions& options, std::vector<std::unique_ptr<Register>>* out,
                   std::string* error) {
  bool named = !lines.front().name.empty();
  // An existing directory is fine, as on every start after the first. Parent directories are not
  // made.
  if (named && ::mkdir(statePath.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make the state directory " + statePath + ": " + std::strerror(errno);
    return false;
  }
  for (const LineArgument& l : lines) {
    auto r = std::make_unique<Register>();
    r->name = named ? l.name : kDefaultRegisterName;
    r->linePath = l.path;
    r->statePath = named ? statePath + "/" + l.name + ".db" : statePath;
    r->store = RequestStore::open(r->statePath, error);
    // *error is already set by open(). Registers opened before this one stay in *out.
    if (!r->store) return false;
    r->line = std::make_unique<RegisterLine>(l.path);
    // The bridge is handed references to the line and store, which live on the heap and so stay
    // put when r is moved. Being declared last in Register, it is also destroyed before them.
    r->bridge = std::make_unique<Bridge>(*r->line, *r->store, options);
    out->push_back(std::move(r));
  }
  return true;
}

}  // namespace fr::bridge
