/*
 * Points standard output's descriptor at /dev/null during construction and puts the saved
 * descriptor back in the destructor.
 */
#include "tools/archive/quiet_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace fr::archive {

QuietStdout::QuietStdout() {
  // Text still buffered belongs to the old output, so it is flushed before the descriptor changes.
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = ::dup(STDOUT_FILENO);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
}

QuietStdout::~QuietStdout() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace fr::archive
