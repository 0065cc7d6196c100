#include "storage/counter_store.h"

#include <algorithm>
#include <memory>

#include "documents/document_type.h"

namespace fr {
namespace {

// The store opened for reading, as a sequence of whole entries.
class EntryReader {
 public:
  EntryReader(Board& board, const std::string& path) : file_(board.open(path, FileMode::kRead)) {
    uint64_t size = 0;
    if (file_ != nullptr && file_->size(&size)) {
      // The division drops an incomplete entry at the end, so readers never see a torn append.
      count_ = size / CounterStore::kEntrySize;
    } else {
      // Without a size the file is given up, so that isOpen() reports a failure instead of an
      // empty store.
      file_.reset();
    }
  }

  bool isOpen() const { return file_ != nullptr; }
  uint64_t count() const { return count_; }

  // Needs isOpen(), as file_ is dereferenced unchecked. A short read fails in fromBytes, which
  // takes exactly 64 bytes.
  bool readDescriptor(uint64_t i, DocDescriptor* descriptor) {
    std::string bytes;
    return file_->read(i * CounterStore::kEntrySize, DocDescriptor::kSize, &bytes) &&
           descriptor->fromBytes(bytes);
  }

  bool readEntry(uint64_t i, DocDescriptor* descriptor, Counters* snapshot) {
    std::string bytes;
    if (!file_->read(i * CounterStore::kEntrySize, CounterStore::kEntrySize, &bytes) ||
        bytes.size() != CounterStore::kEntrySize) {
      return false;
    }
    std::string_view view(bytes);
    return descriptor->fromBytes(view.substr(0, DocDescriptor::kSize)) &&
           snapshot->fromBytes(view.substr(DocDescriptor::kSize));
  }

 private:
  std::unique_ptr<BoardFile> file_;
  uint64_t count_ = 0;
};

// Adds one shift close's snapshot into a record of summed shifts.
void addShift(const Counters& shift, Counters* sum) {
  // In a sum the shift number field counts the shifts added, starting from 0; the shift's own
  // number is not used.
  sum->setShiftNumber(sum->shiftNumber() + 1);
  sum->addCountsAndSums(shift);
  for (int t = 0; t < kOperationTypes; ++t) sum->block(t).addSumsAndTaxes(shift.block(t));
}

void addShift(const Counters& shift, GrossCounters* sum) {
  sum->setShiftNumber(sum->shiftNumber() + 1);
  sum->addCountsAndSums(shift);
  for (int t = 0; t < kOperationTypes; ++t) sum->block(t).addSums(shift.block(t));
}

// The drawer holds what the last entry says, whatever came before it; gross
// counters keep no drawer.
void takeDrawer(const Counters& last, Counters* sum) {
  sum->setCashInDrawer(last.cashInDrawer());
}
void takeDrawer(const Counters&, GrossCounters*) {}

// Sums the shift closes at the end of the store, walking backwards to the
// first entry of another type; a walk across registrations passes over them
// and so ends only at an archive close. A missing store gives zeros and
// false.
template <typename Sum>
bool sumLastShifts(Board& board, const std::string& path, bool acrossRegistrations, Sum* out) {
  if (out == nullptr) return false;
  *out = Sum();
  EntryReader store(board, path);
  if (!store.isOpen()) return false;
  // The index stays one above the entry being read, so the unsigned counter can stop at 0 without
  // wrapping.
  for (uint64_t i = store.count(); i > 0; --i) {
    DocDescriptor descriptor;
    Counters snapshot;
    if (!store.readEntry(i - 1, &descriptor, &snapshot)) return false;
    // Done before the type is tested, so the drawer cash comes from the newest entry even when
    // that is not a shift close.
    if (i == store.count()) takeDrawer(snapshot, out);
    // For entries of registration, shift, shift, registration, shift, the walk across
    // registrations sums three shifts and the other one stops after the newest.
    if (acrossRegistrations && descriptor.type() == kFiscalizationDoc) continue;
    if (descriptor.type() != kShiftCloseDoc) break;
    addShift(snapshot, out);
  }
  // An existing store without entries also ends here, giving zeros and true.
  return true;
}

// Sums the shift closes whose key lies in [first, last], walking forwards
// and stopping at the first key past the range.
template <typename Key>
bool sumShiftCloses(EntryReader* store, Key key, uint32_t first, uint32_t last,
                    DocDescriptor* firstOut, DocDescriptor* lastOut, GrossCounters* sum) {
  bool summed = false;
  for (uint64_t i = 0; i < store->count(); ++i) {
    DocDescriptor descriptor;
    Counters snapshot;
    if (!store->readEntry(i, &descriptor, &snapshot)) return false;
    if (descriptor.type() != kShiftCloseDoc) continue;
    uint32_t k = key(descriptor);
    if (k < first) continue;
    // Stopping early relies on the keys rising through the file; a later entry with a smaller key
    // would not be seen.
    if (k > last) break;
    // The first match is kept, while the last one is overwritten on each match, so both name the
    // same shift when only one falls in the range.
    if (!summed) *firstOut = descriptor;
    *lastOut = descriptor;
    addShift(snapshot, sum);
    summed = true;
  }
  // False also when no shift close lies in the range; both descriptors are then still empty.
  return summed;
}

template <typename Key>
bool sumRange(Board& board, const std::string& path, Key key, uint32_t first, uint32_t last,
              DocDescriptor* firstOut, DocDescriptor* lastOut, GrossCounters* sum) {
  // The outputs are cleared before the file is opened, so a missing store does not leave a
  // caller's old values in them.
  if (firstOut == nullptr || lastOut == nullptr || sum == nullptr) return false;
  *firstOut = DocDescriptor();
  *lastOut = DocDescriptor();
  *sum = GrossCounters();
  EntryReader store(board, path);
  return store.isOpen() && sumShiftCloses(&store, key, first, last, firstOut, lastOut, sum);
}

}  // namespace

bool CounterStore::keepsEntryOf(uint8_t type) {
  return type == kFiscalizationDoc || type == kShiftCloseDoc || type == kArchiveCloseDoc;
}

bool CounterStore::exists() {
  return board_.exists(path());
}

bool CounterStore::appendEntry(const DocDescriptor* descriptor, const Counters* snapshot) {
  std::string entry;
  return addEntry(descriptor, snapshot, &entry) && appendEntries(entry);
}

bool CounterStore::addEntry(const DocDescriptor* descriptor, const Counters* snapshot,
                            std::string* entries) {
  if (descriptor == nullptr) return false;
  // Only a registration may come without a snapshot. Both refusals happen before the buffer grows,
  // so it is unchanged on failure.
  if (snapshot == nullptr && descriptor->type() != kFiscalizationDoc) return false;
  // Zero-filled: a registration without a snapshot stores zero counters.
  const size_t at = entries->size();
  entries->resize(at + kEntrySize);
  // Taken after the resize, which may move the buffer.
  char* entry = entries->data() + at;
  std::copy_n(descriptor->toBytes().data(), DocDescriptor::kSize, entry);
  if (snapshot != nullptr) snapshot->encodeTo(entry + DocDescriptor::kSize);
  return true;
}

bool CounterStore::appendEntries(std::string_view entries) {
  if (entries.size() % kEntrySize != 0) return false;
  // Must be asked before the file is opened, because opening creates it. The answer decides
  // whether the directory is synced at the end.
  bool existed = exists();
  // An empty append to a missing store goes on and creates the file.
  if (entries.empty() && existed) return true;
  std::unique_ptr<BoardFile> file = board_.open(path(), FileMode::kOpenOrCreate);
  uint64_t size = 0;
  if (file == nullptr || !file->size(&size)) return false;
  // Cut off what a torn append left behind, so that the entry lands on its
  // boundary.
  uint64_t end = size - size % kEntrySize;
  // With two whole entries and 10 stray bytes, end is the size of two entries and the 10 bytes are
  // cut off.
  if (end != size && !file->truncate(end)) return false;
  if (!entries.empty() && (!file->write(end, entries) || !file->flush())) return false;
  if (!file->sync()) return false;
  // A newly created file needs its directory entry synced as well, or its name could be lost on a
  // power failure.
  return existed || board_.syncDirectory(board_.paths().nvDir);
}

uint32_t CounterStore::lastDocumentNumber() {
  EntryReader store(board_, path());
  DocDescriptor last;
  // A missing, empty or unreadable store all give 0.
  if (!store.isOpen() || store.count() == 0 || !store.readDescriptor(store.count() - 1, &last)) {
    return 0;
  }
  return last.number();
}

bool CounterStore::lastDescriptors(size_t count, std::vector<DocDescriptor>* out) {
  out->clear();
  EntryReader store(board_, path());
  if (!store.isOpen()) return !exists();
  const uint64_t first = store.count() > count ? store.count() - count : 0;
  for (uint64_t i = first; i < store.count(); ++i) {
    if (!store.readDescriptor(i, &out->emplace_back())) return false;
  }
  return true;
}

bool CounterStore::countersSinceRegistration(Counters* out) {
  return sumLastShifts(board_, path(), /*acrossRegistrations=*/false, out);
}

bool CounterStore::grossCounters(GrossCounters* out) {
  return sumLastShifts(board_, path(), /*acrossRegistrations=*/true, out);
}

bool CounterStore::lastShiftClose(DocDescriptor* out) {
  if (out == nullptr) return false;
  *out = DocDescriptor();
  EntryReader store(board_, path());
  if (!store.isOpen()) return false;
  for (uint64_t i = store.count(); i > 0; --i) {
    // The walk ends on the first entry when no shift close is found.
    if (!store.readDescriptor(i - 1, out)) return false;
    if (out->type() == kShiftCloseDoc) break;
  }
  // True says only that the entries could be read. The caller must check the type, which is that
  // of an empty descriptor when the store has no entries.
  return true;
}

bool CounterStore::sumShiftRange(uint32_t first, uint32_t last, DocDescriptor* firstOut,
                                 DocDescriptor* lastOut, GrossCounters* sum) {
  auto shift = [](const DocDescriptor& d) -> uint32_t { return d.shiftNumber(); };
  return sumRange(board_, path(), shift, first, last, firstOut, lastOut, sum);
}

bool CounterStore::sumPeriod(uint32_t first, uint32_t last, DocDescriptor* firstOut,
                             DocDescriptor* lastOut, GrossCounters* sum) {
  // Both bounds are inclusive and in the descriptor's seconds.
  auto dateTime = [](const DocDescriptor& d) { return d.dateTime(); };
  return sumRange(board_, path(), dateTime, first, last, firstOut, lastOut, sum);
}

bool CounterStore::lockExists() {
  return board_.exists(lockPath());
}

bool CounterStore::createLock() {
  std::unique_ptr<BoardFile> lock = board_.open(lockPath(), FileMode::kOpenOrCreate);
  // The file stays empty, as lockExists() tests only for its presence.
  if (lock == nullptr || !lock->sync()) return false;
  lock.reset();
  return board_.syncDirectory(board_.paths().nvDir);
}

bool CounterStore::removeLock() {
  return removeDurably(lockPath());
}

bool CounterStore::removeStore() {
  return removeDurably(path());
}

bool CounterStore::removeDurably(const std::string& path) {
  // A file that is already gone counts as removed. The directory is synced even then, which makes
  // an earlier removal durable if its own sync did not happen.
  if (board_.exists(path) && !board_.remove(path)) return false;
  return board_.syncDirectory(board_.paths().nvDir);
}

}  // namespace fr
