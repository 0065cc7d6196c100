#include "fuzz/support/fuzz_check.h"

#include <fcntl.h>
#include <unistd.h>

namespace fr::fuzz {

void silenceStandardOutput() {
  std::fflush(stdout);
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(devNull >= 0);
  FUZZ_CHECK(::dup2(devNull, STDOUT_FILENO) == STDOUT_FILENO);
  ::close(devNull);
}

}  // namespace fr::fuzz
