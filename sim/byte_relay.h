// Copies bytes both ways between two non-blocking descriptors on its own
// thread, unchanged and in order. Each direction buffers what the far side
// cannot take yet (up to kMaxPending bytes, then it stops reading that
// side), so one slow reader never stalls the other direction.
#pragma once

#include <cstddef>
#include <thread>

#include "sim/wake_pipe.h"

namespace fr {

class ByteRelay {
 public:
  static constexpr size_t kMaxPending = 64 * 1024;

  // The descriptors stay owned by the caller and must outlive the relay.
  ByteRelay(int a, int b);
  // Stops the thread.
  ~ByteRelay();
  ByteRelay(const ByteRelay&) = delete;
  ByteRelay& operator=(const ByteRelay&) = delete;

  // Whether the thread runs.
  bool ok() const { return thread_.joinable(); }

 private:
  void relay();

  int a_;
  int b_;
  WakePipe stop_;
  std::thread thread_;
};

}  // namespace fr
