// The program's version text and the time it was built.
#pragma once

#include <cstdint>
#include <string_view>

namespace fr {

inline constexpr std::string_view kVersionText = "0.0.9";

// The build time as seconds since 1970-01-01, read as a local time; it is
// converted once, during static initialisation.
int64_t buildTime();

}  // namespace fr
