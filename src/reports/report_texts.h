// The printed blocks that show counters: a shift's or the registration's
// Counters, the GrossCounters, one operation type's block, a tax sum and the
// per-section totals of a shift. Each block is rendered to printer bytes
// without a cut; the caller prints them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/reg_data.h"
#include "records/counters.h"

namespace fr {

// Which counters a Counters record holds; it decides the heading and
// whether the number of shifts is printed.
enum class CountersKind {
  kShift,
  kSinceRegistration,
};

// Heading, deposits, withdrawals, receipts and drawer cash, then the four
// operation blocks; empty for an absent record. reg (may be absent) names
// the tax lines.
std::string countersText(const Counters* counters, CountersKind kind, const RegData* reg);

// Heading, shifts, deposits, withdrawals and receipts, then the four gross
// operation blocks; empty for an absent record.
std::string grossCountersText(const GrossCounters* gross);

// One operation type: its count and total, and when the count is not 0 its
// cash and non-cash sums and its tax lines; empty for an absent block.
std::string operationText(const OperationCounters* block, const RegData* reg);
// The same without the tax lines.
std::string grossOperationText(const GrossOperationCounters* block);

// The text of one tax line (not rendered): the label of tax code index i
// (0..4) — the registration's entry name when that entry is valid, else
// "НАЛОГ " and i + 1 — a tab and the sum. Empty for a sum of 0 or less.
std::string taxLineText(int i, int64_t sum, const RegData* reg);

// The totals of sections 1..20 over the four SectionCounters (4 × 160
// bytes, operation types 0..3); sections without sums are passed over.
// Empty unless count is 4 and all four records are there.
std::string sectionTotalsText(std::string_view records, int count);

}  // namespace fr
