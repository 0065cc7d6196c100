// Whole reads and writes on a descriptor for tests of the serial lines,
// bounded in time so that a test fails instead of hanging.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fr::test {

// Writes all bytes, waiting for room when the descriptor is non-blocking;
// false when the descriptor fails or stays full for timeoutMs.
bool writeAll(int fd, std::string_view bytes, int timeoutMs = 5000);

// Reads until n bytes have arrived or nothing more comes for timeoutMs;
// returns what arrived.
std::string readFor(int fd, size_t n, int timeoutMs = 2000);

}  // namespace fr::test
