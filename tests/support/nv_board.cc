/*
 * Creates nv/ once the temporary directory and board members exist.
 */
#include "tests/support/nv_board.h"

#include <filesystem>

namespace fr::testing {

NvBoard::NvBoard() : board(dir.path()) {
  std::filesystem::create_directory(dir.path() + "nv");
}

}  // namespace fr::testing
