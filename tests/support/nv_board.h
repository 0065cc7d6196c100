// A simulated board on a fresh temporary directory, with its non-volatile
// directory (DIR/nv/) made, for tests of the files kept there.
#pragma once

#include <string>

#include "sim/sim_board.h"
#include "tests/support/temp_dir.h"

namespace fr::testing {

struct NvBoard {
  NvBoard();

  // The file of the non-volatile directory, whole.
  std::string nvFile(const std::string& name) const { return readFile(board.nvPath(name)); }

  TempDir dir;
  SimBoard board;
};

}  // namespace fr::testing
