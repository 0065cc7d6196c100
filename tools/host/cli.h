// fiscal-host: the host's command-line tool. One invocation sends the
// requests of one subcommand and shows each answer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fr::host {

// Exit statuses of the tool.
enum ExitStatus : int {
  kExitOk = 0,          // every answer had code 0
  kExitRefused = 1,     // the register answered a code other than 0
  kExitBadInput = 2,    // the command line was malformed; nothing was sent
  kExitNoRegister = 3,  // the port could not be opened, or an answer did not come
};

// Runs the tool with the arguments after the program name. Answers go to
// out (text, or one JSON object per line with --json); errors, one line
// each, and the --trace lines go to err.
int runHostTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace fr::host
