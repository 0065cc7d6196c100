// The archive file itself: access through the board, creation, and the
// reads of the head area.
#include "storage/fiscal_storage.h"

#include <algorithm>

#include "config/identity_store.h"
#include "fiscal/bytes.h"
#include "fiscal/diag.h"
#include "storage/archive_id.h"
#include "storage/archive_layout.h"
#include "storage/sd_card.h"

namespace fr {
namespace {

using L = ArchiveLayout;

// Creation writes the zero head area in blocks of this size.
constexpr size_t kZeroBlock = 1 << 20;

// Encodes a value for the field table of creation in the form loadU32 reads back, always four
// bytes.
std::string u32Bytes(uint32_t v) {
  std::string out;
  putFixed32(&out, v);
  return out;
}

}  // namespace

FiscalStorage::FiscalStorage(Board& board, std::string path)
    : board_(board), path_(std::move(path)), counterStore_(board), lastStoredFile_(board) {}

// A short read counts as a failure, so callers may decode n bytes without checking the length
// again. Until openArchive has succeeded, file_ is null and every read through here fails.
bool FiscalStorage::readAt(uint64_t offset, size_t n, std::string* out) {
  return file_ != nullptr && file_->read(offset, n, out) && out->size() == n;
}

bool FiscalStorage::writeAt(uint64_t offset, std::string_view bytes) {
  if (cardReadOnly_ || file_ == nullptr) return false;
  if (file_->write(offset, bytes) && file_->flush()) return true;
  noteCardTrouble(offset + bytes.size());
  return false;
}

void FiscalStorage::noteCardTrouble(uint64_t end) {
  uint64_t size = 0;
  std::string why;
  if (board_.isReadOnly(board_.paths().mountPoint)) {
    // The card is write-protected, or the kernel turned it read-only after
    // an error: it takes nothing more until it is mended.
    cardReadOnly_ = true;
    why = "the card is read-only";
  } else if (end == 0) {
    why = "the file cannot be opened for writing";
  } else if (file_ != nullptr && file_->size(&size) && end > size &&
             board_.cardAvailableBytes() < end - size) {
    why = "the card is full";
  }
  if (why.empty() || cardTroubleTold_) return;
  cardTroubleTold_ = true;
  diagLine("archive " + path_ + " cannot be written: " + why);
}

bool FiscalStorage::readU8(uint64_t offset, uint8_t* out) {
  std::string bytes;
  if (!readAt(offset, 1, &bytes)) return false;
  *out = byteAt(bytes, 0);
  return true;
}

bool FiscalStorage::readU32(uint64_t offset, uint32_t* out) {
  std::string bytes;
  if (!readAt(offset, 4, &bytes)) return false;
  *out = loadU32(bytes, 0);
  return true;
}

// The base number is fixed when the archive is created, so one successful read serves the life of
// the object. A failed read is not cached, and the next call tries again.
bool FiscalStorage::baseNumber(uint32_t* out) {
  if (!baseCached_) {
    if (!readU32(L::kBaseNumberOffset, &base_)) return false;
    baseCached_ = true;
  }
  *out = base_;
  return true;
}

bool FiscalStorage::readHeadState(HeadState* out) {
  std::string bytes;
  return readAt(HeadState::kOffset, HeadState::kSize, &bytes) && out->fromBytes(bytes);
}

bool FiscalStorage::readSlot(uint64_t offset, DocDescriptor* out) {
  std::string bytes;
  return L::isDescriptorOffset(offset) && readAt(offset, DocDescriptor::kSize, &bytes) &&
         out->fromBytes(bytes);
}

bool FiscalStorage::writeSlot(uint64_t offset, const DocDescriptor& descriptor) {
  return L::isDescriptorOffset(offset) && writeAt(offset, descriptor.toBytes());
}

// Checking the first and last slot covers the whole run, since slots are consecutive. A zero count
// is refused first, because first + count - 1 would then name the document before first. With
// 64-byte descriptors, a count of 1024 reads 65536 bytes at once.
bool FiscalStorage::readSlots(uint32_t first, uint32_t count, std::string* out) {
  uint32_t base = 0;
  if (count == 0 || !baseNumber(&base)) return false;
  const auto from = L::slotOffset(base, first);
  return from && L::slotOffset(base, first + count - 1) &&
         readAt(*from, size_t{count} * DocDescriptor::kSize, out);
}

bool FiscalStorage::readDescriptor(uint32_t number, DocDescriptor* out) {
  uint32_t base = 0;
  if (!baseNumber(&base)) return false;
  const auto offset = L::slotOffset(base, number);
  return offset && readSlot(*offset, out);
}

bool FiscalStorage::readLastDescriptor(DocDescriptor* out) {
  return readSlot(L::kLastDocumentOffset, out);
}

bool FiscalStorage::readFiscalizationDescriptor(DocDescriptor* out) {
  return readSlot(L::kLastFiscalizationOffset, out);
}

// A failed read and an archive without documents look the same to the caller; use
// readLastDescriptor where the difference matters.
FiscalStorage::LastDocument FiscalStorage::lastDocument() {
  DocDescriptor last;
  if (!readLastDescriptor(&last)) return LastDocument();
  return LastDocument{last.number(), last.dateTime()};
}

uint64_t FiscalStorage::countersOffset(CounterSet which) {
  return which == CounterSet::kShift ? L::kShiftCountersOffset : L::kRegistrationCountersOffset;
}

bool FiscalStorage::readCounters(CounterSet which, Counters* out) {
  std::string bytes;
  return readAt(countersOffset(which), Counters::kSize, &bytes) && out->fromBytes(bytes);
}

bool FiscalStorage::readGrossCounters(GrossCounters* out) {
  std::string bytes;
  return readAt(L::kGrossCountersOffset, GrossCounters::kSize, &bytes) && out->fromBytes(bytes);
}

// The size is checked before the read because records past the limit would be taken from whatever
// follows the section sums.
bool FiscalStorage::readSectionCounters(std::span<SectionCounters> out) {
  if (out.empty() || out.size() > static_cast<size_t>(L::kSectionCounterRecords)) return false;
  std::string bytes;
  if (!readAt(L::kSectionCountersOffset, out.size() * SectionCounters::kSize, &bytes)) {
    return false;
  }
  std::string_view view(bytes);
  for (size_t t = 0; t < out.size(); ++t) {
    out[t].fromBytes(view.substr(t * SectionCounters::kSize, SectionCounters::kSize));
  }
  return true;
}

uint8_t FiscalStorage::registrationCount() {
  uint8_t count = 0;
  return readU8(L::kRegistrationCountOffset, &count) ? count : 0;
}

uint32_t FiscalStorage::archiveId() {
  uint32_t id = 0;
  return readU32(L::kIdOffset, &id) ? id : 0;
}

// Any failed read gives 0, so an unreadable archive reports no room.
uint32_t FiscalStorage::freeCapacity() {
  if (!board_.isMounted()) return 0;
  uint32_t base = 0;
  DocDescriptor last;
  if (!baseNumber(&base) || !readLastDescriptor(&last)) return 0;
  // availableBytes has already kept a fifth of the card in reserve.
  uint64_t bySpace = availableBytes(board_) / L::kMaxReceiptBody;
  // A new archive has a zero last descriptor, so the base number stands in for it and all slots
  // count as free. With base 1000 and last document 1200, end is 251000 and 249800 slots are left.
  // The sums are 64-bit so that a base near the 32-bit limit cannot wrap.
  uint64_t lastNumber = std::max<uint64_t>(last.number(), base);
  uint64_t end = uint64_t{base} + L::kSlots;
  uint64_t bySlots = lastNumber < end ? end - lastNumber : 0;
  return static_cast<uint32_t>(std::min(bySpace, bySlots));
}

bool FiscalStorage::openArchive() {
  if (file_ != nullptr) return true;
  if (!board_.exists(path_)) return false;
  file_ = board_.open(path_, FileMode::kUpdate);
  if (file_ == nullptr && board_.exists(path_)) noteCardTrouble(0);
  return file_ != nullptr;
}

void FiscalStorage::loadLastStored() {
  using State = LastDocumentFile::State;
  const State state = lastStoredFile_.load(&lastStored_);
  // A register that has stored nothing yet has no record either.
  if (state == State::kWhole || (state == State::kMissing && !counterStore_.exists())) return;
  diagLine("record of the last document " + lastStoredFile_.path() +
           (state == State::kMissing ? " is missing" : " is damaged") +
           ": the archive and the counter store decide");
}

void FiscalStorage::noteLastStored(const LastDocumentRecord& record) {
  lastStored_ = record;
  if (lastStoredFile_.save(record) || recordTroubleTold_) return;
  recordTroubleTold_ = true;
  // A read-only memory is told at start-up, once for all its files.
  if (board_.isReadOnly(board_.paths().nvDir)) return;
  diagLine("record of the last document " + lastStoredFile_.path() + " cannot be written");
}

bool FiscalStorage::createFromCounterStore() {
  // Numbered after every document the register has stored, on this card or
  // on one it no longer has.
  const uint32_t base = std::max(counterStore_.lastDocumentNumber(), lastStored_.number);
  Counters sinceRegistration;
  if (!counterStore_.countersSinceRegistration(&sinceRegistration)) sinceRegistration = Counters();
  GrossCounters gross;
  if (!counterStore_.grossCounters(&gross)) gross = GrossCounters();

  const uint32_t now = static_cast<uint32_t>(board_.now());
  const uint32_t id = makeArchiveId(now, archiveRandom(now), identityStore().deviceKey());

  // Written through the archive's own writes, so that a card that fails
  // to take it says why.
  file_ = board_.open(path_, FileMode::kCreate);
  if (file_ == nullptr) {
    if (board_.isReadOnly(board_.paths().mountPoint)) {
      diagLine("archive " + path_ + " cannot be made: the card is read-only");
    }
    return false;
  }
  // The card is FAT, which has no sparse files: the head area is written
  // out, zeros first, then the fields that creation sets. The first magic
  // is written last, so a file without it and without a filled slot is
  // only ever a creation cut short.
  const std::string zeros(kZeroBlock, '\0');
  bool whole = true;
  for (uint64_t at = 0; whole && at < L::kBaseNumberOffset; at += kZeroBlock) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kZeroBlock, L::kBaseNumberOffset - at));
    whole = writeAt(at, std::string_view(zeros).substr(0, n));
  }
  const std::pair<uint64_t, std::string> fields[] = {
      {L::kIdOffset, u32Bytes(id)},
      {L::kRegistrationCountersOffset, sinceRegistration.toBytes()},
      {L::kGrossCountersOffset, gross.toBytes()},
      {L::kBaseNumberOffset, u32Bytes(base) + u32Bytes(L::kMagic)},
      {L::kMagicOffset, u32Bytes(L::kMagic)},
  };
  for (const auto& [offset, bytes] : fields) whole = whole && writeAt(offset, bytes);
  uint64_t size = 0;
  whole = whole && file_->size(&size) && size == L::kHeadSize;
  file_.reset();
  return whole;
}

}  // namespace fr
