// One simulator per directory: the simulator holds a lock on DIR itself for
// as long as it runs, so that a second one on the same directory refuses to
// start before it touches anything (DIR/host above all). The lock goes with
// the process, however it ends.
#pragma once

#include <optional>
#include <string>

namespace fr {

class DirectoryLock {
 public:
  // Makes the directory when it is missing and locks it; none with *error
  // set when it cannot be made or is in use.
  static std::optional<DirectoryLock> take(const std::string& dir, std::string* error);

  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();

 private:
  explicit DirectoryLock(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace fr
