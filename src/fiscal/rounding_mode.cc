/*
 * Keeps one process-wide atomic pointer and asks the object behind it for the mode on every call.
 */
#include "fiscal/rounding_mode.h"

#include <atomic>

namespace fr {
namespace {

std::atomic<RoundingModeSource*> g_source{nullptr};

}  // namespace

void setRoundingModeSource(RoundingModeSource* source) {
  g_source.store(source);
}

uint8_t currentRoundingMode() {
  // Loaded once, so the null check and the call use the same pointer.
  RoundingModeSource* source = g_source.load();
  return source == nullptr ? 0 : source->roundingMode();
}

}  // namespace fr
