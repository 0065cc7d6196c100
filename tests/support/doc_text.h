// The project's documents as tests read them, to hold what they say to the
// tables the code uses.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace fr::testing {

// docs/NAME of this source tree, whole.
std::string readDoc(const std::string& name);

// The lines of a document from the first place of from up to the next place
// of to after it.
inline std::vector<std::string> linesBetween(const std::string& doc, const std::string& from,
                                             const std::string& to) {
  const size_t a = doc.find(from);
  EXPECT_NE(a, std::string::npos) << from;
  if (a == std::string::npos) return {};
  const size_t b = doc.find(to, a + from.size());
  EXPECT_NE(b, std::string::npos) << to;
  std::vector<std::string> lines;
  std::istringstream in(doc.substr(a, b - a));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The rows of the first table among the lines, after its heading row and
// its rule, each as it is written.
inline std::vector<std::string> tableRows(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  bool inTable = false;
  for (const std::string& line : lines) {
    const bool rule = line.rfind("|---", 0) == 0;
    const bool row = rule || line.rfind("| ", 0) == 0;
    if (!row && inTable) break;
    if (rule) {
      inTable = true;
    } else if (row && inTable) {
      rows.push_back(line);
    }
  }
  return rows;
}

}  // namespace fr::testing
