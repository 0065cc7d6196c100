// A pipe that tells a thread blocked in poll() to stop: the thread polls
// readFd() among its descriptors; wake() makes it readable for good.
#pragma once

namespace fr {

class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool ok() const { return read_ >= 0; }
  int readFd() const { return read_; }
  void wake();
  // Waits up to ms milliseconds; whether wake() was called.
  bool waitMs(int ms) const;

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace fr
