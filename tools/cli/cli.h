// fiscal-host: the host's command-line tool, a thin layer over the host
// library. One invocation sends the requests of one command and shows each
// answer; "batch" keeps the line open and takes one JSON request a line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/host/tool_errors.h"

namespace fr::host {

struct ToolStreams {
  std::istream& in;   // the requests of batch
  std::ostream& out;  // answers: text, or one JSON object per line
  std::ostream& err;  // errors, one line each, the --trace lines, waiting notices
  // Waiting notices go to err when it is a terminal, or with --progress.
  bool errIsTerminal = false;
};

// Runs the tool with the arguments after the program name; returns the
// exit status (tool_errors.h).
int runHostTool(const std::vector<std::string>& args, ToolStreams io);

}  // namespace fr::host
