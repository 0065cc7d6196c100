#include "config/version.h"

#include <time.h>

namespace fr {
namespace {

constexpr char kBuildTimeText[] = "Nov  9 2022 09:38:27";

int64_t convertBuildTime() {
  struct tm parts = {};
  if (strptime(kBuildTimeText, "%b %d %Y %H:%M:%S", &parts) == nullptr) return 0;
  parts.tm_isdst = -1;  // let the local zone decide whether DST applied
  return static_cast<int64_t>(mktime(&parts));
}

// Converted during static initialisation, before the program starts; the
// function-local value in buildTime() keeps the result right for an
// initialiser elsewhere that asks first.
[[maybe_unused]] const int64_t gBuildTimeAtStart = buildTime();

}  // namespace

int64_t buildTime() {
  static const int64_t converted = convertBuildTime();
  return converted;
}

}  // namespace fr
