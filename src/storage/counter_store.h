// The counter store: an append-only log in the non-volatile directory with
// one entry (descriptor and Counters snapshot) for every registration, shift
// close and archive close. It outlives the SD card: a new archive is seeded
// from it, and the shift-range and period reports sum it.
//
// The store keeps no state; every operation opens the file through the board,
// does its work and closes it. A trailing partial entry (an append cut short
// by a power loss) is not part of the store: the walks ignore it and the next
// append cuts it off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"

namespace fr {

// The store's file in the non-volatile directory.
inline constexpr char kCounterStoreFileName[] = "STORAGE.INT";

class CounterStore {
 public:
  static constexpr size_t kEntrySize = DocDescriptor::kSize + Counters::kSize;  // 470

  explicit CounterStore(Board& board) : board_(board) {}

  // Whether documents of the type get an entry: registrations, shift closes
  // and archive closes.
  static bool keepsEntryOf(uint8_t type);

  std::string path() const { return board_.nvPath(kCounterStoreFileName); }
  // Present only while a rebuild of the store is under way.
  std::string lockPath() const { return path() + ".LOCK"; }

  bool exists();

  // Appends one entry and makes it durable. Refused without a descriptor, or
  // without a snapshot unless the descriptor is a registration's (which then
  // gets 406 zero bytes).
  bool appendEntry(const DocDescriptor* descriptor, const Counters* snapshot);

  // Entries appended together, with one write and one sync (the rebuild
  // and the catch-up, which walk the archive): addEntry adds one entry's
  // bytes to *entries, refusing it as appendEntry does; appendEntries
  // appends whole entries and makes them durable. The store exists after it
  // even when there was nothing to append, so a rebuilt store of an archive
  // without closing documents is not taken for a missing one at the next
  // start.
  static bool addEntry(const DocDescriptor* descriptor, const Counters* snapshot,
                       std::string* entries);
  bool appendEntries(std::string_view entries);

  // Number of the last entry's document; 0 without one.
  uint32_t lastDocumentNumber();
  // The descriptors of the last count entries (fewer when the store holds
  // fewer), first to last; a missing store holds none.
  bool lastDescriptors(size_t count, std::vector<DocDescriptor>* out);

  // The counters since the last registration, summed from the shift closes
  // after it, with the cash in the drawer of the last entry. A missing store
  // gives zero counters and false.
  bool countersSinceRegistration(Counters* out);

  // The shift closes since the last archive close, summed across
  // registrations; bytes 0–1 count the shifts.
  bool grossCounters(GrossCounters* out);

  // The descriptor of the last shift close, or of the first entry when there
  // is none; zero for an empty store. A missing store gives false.
  bool lastShiftClose(DocDescriptor* out);

  // Sum of the shift closes whose shift number (sumShiftRange) or date-time
  // (sumPeriod) lies in [first, last], with the descriptors of the first and
  // last of them. The outputs start zero; false when nothing was summed.
  bool sumShiftRange(uint32_t first, uint32_t last, DocDescriptor* firstOut, DocDescriptor* lastOut,
                     GrossCounters* sum);
  bool sumPeriod(uint32_t first, uint32_t last, DocDescriptor* firstOut, DocDescriptor* lastOut,
                 GrossCounters* sum);

  // The lock file and the removal of the store are durable (file and
  // directory synced) when these return true.
  bool lockExists();
  bool createLock();
  bool removeLock();
  bool removeStore();

 private:
  bool removeDurably(const std::string& path);

  Board& board_;
};

}  // namespace fr
