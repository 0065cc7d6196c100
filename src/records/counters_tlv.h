// The TLV form in which a document carries a counter snapshot: one container
// element holding the header fields and one container per operation block.
#pragma once

#include <cstdint>

#include "fiscal/tlv.h"
#include "records/counters.h"

namespace fr {

// Container tags of the snapshots.
constexpr uint16_t kTagRegistrationCounters = 11158;  // Counters since registration
constexpr uint16_t kTagShiftCounters = 11194;         // Counters of a shift
constexpr uint16_t kTagGrossCounters = 11157;

// The container of counters under tag 11158 or 11194; false for any other tag
// or a null out. A block with count 0 carries only its count; zero sums are
// left out; reserved sums are never carried.
bool countersToTlv(uint16_t tag, const Counters& counters, TlvTag* out);
// The container 11157 of gross counters (no cash in the drawer, no taxes).
bool grossCountersToTlv(const GrossCounters& gross, TlvTag* out);

// Store the known elements of a container into *out, which the caller has
// cleared. Unknown elements are skipped after a diagnostic without a line
// end. False only when out is null.
bool tlvToCounters(const TlvView& container, Counters* out);
bool tlvToGrossCounters(const TlvView& container, GrossCounters* out);
inline bool tlvToCounters(const TlvTag& container, Counters* out) {
  return tlvToCounters(container.view(), out);
}
inline bool tlvToGrossCounters(const TlvTag& container, GrossCounters* out) {
  return tlvToGrossCounters(container.view(), out);
}

}  // namespace fr
