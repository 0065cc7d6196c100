// The process-wide state of one reference table: the board its file lives
// on and what the table keeps in memory, both guarded by the table's lock.
#pragma once

#include <mutex>
#include <string>

#include "board/board.h"

namespace fr {

template <class Memory>
struct TableState {
  explicit TableState(const char* file) : fileName(file) {}

  std::string path() const { return board->nvPath(fileName); }

  // Unbinds the table and drops what it keeps in memory (tests).
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    board = nullptr;
    memory = Memory();
  }

  std::mutex mutex;
  const char* const fileName;
  Board* board = nullptr;  // bound by the table's init call
  Memory memory;
};

}  // namespace fr
