// The program's entry, shared by the firmware (on the real board) and the
// simulator (on a board rooted in a directory).
//
// Only the first argument is looked at:
//   none or any other text  normal operation: the core is initialised, then
//                           the host link runs on its own thread and the
//                           core loop on the calling one; never returns
//   -c                      erase the identity memory, then read it as -d
//   -d                      read the identity memory through; prints nothing
//   -s                      the host link alone on the calling thread, no
//                           core; returns when the link ends
// The service modes return 0 whatever they met.
#pragma once

#include "board/board.h"

namespace fr {

enum class RunMode { kNormal, kErase, kDump, kLinkOnly };

// The mode the command line selects.
RunMode runModeOf(int argc, char** argv);

int runRegister(Board& board, int argc, char** argv);

}  // namespace fr
