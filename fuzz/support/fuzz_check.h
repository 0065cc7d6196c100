// Checks of the fuzz targets: a broken invariant aborts with the condition,
// so that libFuzzer reports the input as a crash and keeps it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fr::fuzz {

// The register's diagnostics go to standard output; libFuzzer reports on
// standard error. Sends standard output to /dev/null so that millions of
// diagnostic lines cost little and hide nothing of the report.
void silenceStandardOutput();

// Sends the temporary directories of a run to memory where the machine has
// it (TMPDIR unset and /dev/shm there): the register syncs its non-volatile
// files, which costs nothing in memory.
void keepTemporaryFilesInMemory();

}  // namespace fr::fuzz
