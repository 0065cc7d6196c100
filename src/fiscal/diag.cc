#include "fiscal/diag.h"

#include <cstdio>
#include <mutex>

namespace fr {
namespace {
// Both threads may write; keep lines whole.
std::mutex gDiagMutex;
}  // namespace

void diagText(std::string_view text) {
  std::lock_guard<std::mutex> lock(gDiagMutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void diagLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(gDiagMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace fr
