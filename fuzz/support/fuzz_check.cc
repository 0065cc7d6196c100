/*
 * Changes process-wide settings, the standard output descriptor and TMPDIR, so each call must
 * precede the code it is meant to affect.
 */
#include "fuzz/support/fuzz_check.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace fr::fuzz {

void silenceStandardOutput() {
  // Text still buffered goes to the old output rather than /dev/null.
  std::fflush(stdout);
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(devNull >= 0);
  FUZZ_CHECK(::dup2(devNull, STDOUT_FILENO) == STDOUT_FILENO);
  ::close(devNull);
}

void keepTemporaryFilesInMemory() {
  if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) {
    ::setenv("TMPDIR", "/dev/shm", 1);
  }
}

}  // namespace fr::fuzz
