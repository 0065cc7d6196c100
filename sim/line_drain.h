// Reads and drops everything that arrives on a descriptor, on its own
// thread: the printer line's far end while no printer answers there, so the
// register's writes never fill the line.
#pragma once

#include <thread>

#include "sim/wake_pipe.h"

namespace fr {

class LineDrain {
 public:
  // fd (non-blocking) stays owned by the caller and must outlive the drain.
  explicit LineDrain(int fd);
  // Stops the thread.
  ~LineDrain();
  LineDrain(const LineDrain&) = delete;
  LineDrain& operator=(const LineDrain&) = delete;

  bool ok() const { return thread_.joinable(); }

 private:
  void drain();

  int fd_;
  WakePipe stop_;
  std::thread thread_;
};

}  // namespace fr
