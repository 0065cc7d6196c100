// Counter snapshots with every kind of field in use, as the archive attaches
// them to documents: sales and a purchase return with payments and taxes,
// the purchase and sale-return blocks unused.
#pragma once

#include "records/counters.h"

namespace fr::testing {

Counters sampleCounters();
GrossCounters sampleGrossCounters();

}  // namespace fr::testing
