/*
 * Changes the process-wide TZ variable and calls tzset() after each change, so that the C
 * library's local-time functions follow it.
 */
#include "tests/support/time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace fr::testing {

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = getenv("TZ")) saved_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (saved_) {
    setenv("TZ", saved_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace fr::testing
