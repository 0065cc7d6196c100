// The program's entry, shared by the firmware (on the real board) and the
// simulator (on a board rooted in a directory).
//
// Only the first argument is looked at:
//   none or any other text  normal operation: the core is initialised, then
//                           the host link runs on its own thread and the
//                           core loop on the calling one; returns only when
//                           stop is requested
//   -c                      erase the identity memory, then read it as -d
//   -d                      read the identity memory through; prints nothing
//   -s                      the host link alone on the calling thread, no
//                           core; returns when stop is requested
// A stop request ends the host link once the request it is answering has
// been answered, then the core loop, and the register is torn down. The
// firmware passes no token: it runs until the process ends. The modes
// return 0 whatever they met.
#pragma once

#include <stop_token>

#include "board/board.h"

namespace fr {

enum class RunMode { kNormal, kErase, kDump, kLinkOnly };

// The mode the command line selects.
RunMode runModeOf(int argc, char** argv);

int runRegister(Board& board, int argc, char** argv, std::stop_token stop = {});

}  // namespace fr
