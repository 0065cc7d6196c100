// Commands 54 to 57: the counter records of the archive, as the host reads
// them for its own reports.
#include <array>

#include "core/core_worker.h"

namespace fr {
namespace {

constexpr int kArchiveUnreadable = 5;

// The record bytes of one command; false when the archive cannot give them.
bool readRecord(uint8_t code, FiscalStorage& archive, std::string* out) {
  switch (code) {
    case 54:
    case 55: {
      Counters counters;
      if (!archive.readCounters(code == 54 ? FiscalStorage::CounterSet::kShift
                                           : FiscalStorage::CounterSet::kSinceRegistration,
                                &counters)) {
        return false;
      }
      *out = counters.toBytes();
      return true;
    }
    case 56: {
      GrossCounters gross;
      if (!archive.readGrossCounters(&gross)) return false;
      *out = gross.toBytes();
      return true;
    }
    case 57: {
      std::array<SectionCounters, kOperationTypes> sections;
      if (!archive.readSectionCounters(sections)) return false;
      out->clear();
      for (const SectionCounters& s : sections) *out += s.toBytes();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

CoreApiResult CoreWorker::archiveRecords(const CoreTransaction& t) {
  std::string bytes;
  if (storage_ == nullptr || !readRecord(t.command(), *storage_, &bytes)) {
    return CoreApiResult(kArchiveUnreadable);
  }
  return CoreApiResult(0, std::move(bytes));
}

}  // namespace fr
