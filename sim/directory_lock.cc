/*
 * Keeps an exclusive flock on a descriptor of the directory itself, which the object owns; closing
 * it releases the lock.
 */
#include "sim/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace fr {

std::optional<DirectoryLock> DirectoryLock::take(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = dir + ": " + ec.message();
    return std::nullopt;
  }
  // Close-on-exec: the shell commands the register runs must not hold it.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = dir + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close() may change errno before the message is chosen.
    const int cause = errno;
    ::close(fd);
    *error = cause == EWOULDBLOCK ? dir + ": in use by another simulator"
                                  : dir + ": cannot be locked: " + std::strerror(cause);
    return std::nullopt;
  }
  return DirectoryLock(fd);
}

// The source is left with -1, so its destructor closes nothing and the lock survives the move into
// take()'s result.
DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fr
