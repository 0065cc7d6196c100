// Diagnostic output. The register writes single lines to standard output and
// keeps no log files; each piece is flushed at once so that a line is never
// lost when the process is killed.
#pragma once

#include <string_view>

namespace fr {

// Writes the text and a line end.
void diagLine(std::string_view line);

// Writes the text without a line end (some diagnostics run together).
void diagText(std::string_view text);

}  // namespace fr
