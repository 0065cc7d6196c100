// Where the rounding mode of Amount::rescaled comes from when the caller names
// none. The amount arithmetic sits below the settings that hold the mode, so
// the settings register themselves here as its source.
#pragma once

#include <cstdint>

namespace fr {

class RoundingModeSource {
 public:
  virtual ~RoundingModeSource() = default;
  virtual uint8_t roundingMode() = 0;
};

// The process-wide source; nullptr (the start) means mode 0. The source must
// outlive its registration.
void setRoundingModeSource(RoundingModeSource* source);

// The mode of the registered source, 0 without one; safe from any thread.
uint8_t currentRoundingMode();

}  // namespace fr
