// The start-up check of the archive: a missing one is made, an existing one
// must be whole, this register's own and not behind the documents the
// register has stored (its counter store and its record of the last
// document), a store that did not end is finished or undone from its
// journal, and the registration copy decides whether the register counts as
// registered.
//
// The check only reads, and nothing is written before the checks that can
// refuse the archive have passed: they are made on the head state the
// archive will have once the store that did not end is settled, so an
// invalid file, a foreign card, an older copy of this register's card or an
// archive of another registration is left exactly as it was found.
#include <algorithm>

#include "config/identity_memory.h"
#include "config/identity_store.h"
#include "core/status.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "fiscal/diag.h"
#include "fiscal/format.h"
#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/store_journal.h"

namespace fr {
namespace {

using L = ArchiveLayout;

ModelData modelCopy(const HeadState& state) {
  return *ModelData::fromBytes(state.bytesAt(L::kModelDataOffset, ModelData::kSize));
}

RegData regCopy(const HeadState& state) {
  return *RegData::fromBytes(state.bytesAt(L::kRegDataOffset, RegData::kSize));
}

// The descriptor slots are read in blocks of this size when a file without
// its first magic is looked at.
constexpr size_t kSlotBlock = 1 << 20;

// The bytes a write of the first magic leaves when it did not end: the
// first few of it, zeros after them, never all four.
bool tornMagic(std::string_view bytes) {
  std::string magic;
  putFixed32(&magic, L::kMagic);
  size_t kept = 0;
  while (kept < magic.size() && bytes[kept] == magic[kept]) ++kept;
  return kept < magic.size() && bytes.find_first_not_of('\0', kept) == std::string_view::npos;
}

}  // namespace

bool FiscalStorage::createOrVerify() {
  loadLastStored();
  if (!board_.exists(path_)) return createFromCounterStore();
  // The check reads the file through the archive's own accessors and opens
  // it for writing only to settle a store that did not end; it is closed
  // again afterwards, to be opened by openArchive.
  file_ = board_.open(path_, FileMode::kRead);
  uint64_t size = 0;
  if (file_ == nullptr || !file_->size(&size)) {
    file_.reset();
    diagLine("archive " + path_ + " cannot be read: not used");
    return false;
  }
  if (creationCutShort(size)) {
    file_.reset();
    return createFromCounterStore();
  }
  const bool usable = verifyExisting(size);
  file_.reset();
  return usable;
}

bool FiscalStorage::creationCutShort(uint64_t size) {
  // Creation writes the first magic last, at most part of it when it was
  // torn, and only a store fills a slot.
  std::string magic;
  if (size > L::kHeadSize || !readAt(L::kMagicOffset, std::min<uint64_t>(size, 4), &magic)) {
    return false;
  }
  magic.resize(4, '\0');
  if (!tornMagic(magic)) return false;
  const uint64_t end = std::min<uint64_t>(size, L::kModelDataOffset);
  std::string block;
  for (uint64_t at = L::kFirstSlotOffset; at < end; at += kSlotBlock) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kSlotBlock, end - at));
    if (!readAt(at, n, &block) || block.find_first_not_of('\0') != std::string::npos) return false;
  }
  return true;
}

bool FiscalStorage::verifyExisting(uint64_t size) {
  if (size < L::kHeadSize) {
    diagLine("archive " + path_ + " is " + std::to_string(size) +
             " bytes long, shorter than its head area: not used");
    return false;
  }
  std::string head, tail, journalBytes;
  HeadState state;
  uint32_t base = 0;
  if (!readAt(L::kMagicOffset, 8, &head) || !readAt(L::kSecondMagicOffset, 4, &tail) ||
      !readHeadState(&state) || !baseNumber(&base) ||
      !readAt(StoreJournal::kOffset, StoreJournal::kMaxSize, &journalBytes)) {
    diagLine("archive " + path_ + " cannot be read: not used");
    return false;
  }
  if (loadU32(head, L::kMagicOffset) != L::kMagic || loadU32(tail, 0) != L::kMagic ||
      loadU32(head, L::kIdOffset) == 0) {
    diagLine("archive " + path_ + " lacks its marks or its identifier: not used");
    return false;
  }
  StoreJournal journal;
  const bool open = journal.fromBytes(journalBytes, state);
  // The store reached the archive exactly when the head state is the one
  // after it, unless the register noted it as failed: then, as any other,
  // it is undone.
  const bool reached = open && state == journal.after && !lastStored_.failed(journal.descriptor());
  const HeadState& settled = open && !reached ? journal.before : state;

  const ModelData model = modelCopy(settled);
  if (!(model == *identityStore().modelData()) && model.isValid()) {
    FrStatus::raiseFlags(FrStatus::kForeignArchive);
    return false;
  }
  const DocDescriptor last = settled.slot(L::kLastDocumentOffset);
  const uint32_t lastNumber = last.isEmpty() ? base : last.number();
  const uint32_t inStore = counterStore_.lastDocumentNumber();
  if (lastNumber < std::max(inStore, lastStored_.number)) {
    // Numbering after it would issue numbers the register has issued.
    const std::string after =
        inStore >= lastStored_.number
            ? "the counter store's document " + decimalText(inStore)
            : "the register's last stored document " + decimalText(lastStored_.number);
    diagLine("archive " + path_ + " ends at document " + decimalText(lastNumber) + ", before " +
             after + ": not used");
    FrStatus::clearFlags(FrStatus::kUsableArchive);
    return false;
  }
  // A registration that reached the archive gives the device its data.
  const RegData reg = regCopy(settled);
  const bool registers = reached && journal.descriptor().type() == kFiscalizationDoc;
  if (reg.isValid() && !registers && !(reg == *identityStore().regData())) {
    // The archive belongs to a registration this device does not hold.
    FrStatus::clearFlags(FrStatus::kUsableArchive);
    return false;
  }

  // The close zeroes every byte found there, of a record whole or cut short.
  const size_t used = journalBytes.find_last_not_of('\0');
  journalUsed_ = used == std::string::npos ? 0 : used + 1;
  if (journalUsed_ > 0 && !settleAtStart(journal, open, reached)) {
    diagLine("archive " + path_ + ": the store of document " +
             decimalText(journal.descriptor().number()) +
             " that did not end cannot be undone: not used");
    return false;
  }
  if (reg.isValid()) {
    FrStatus::raiseFlags(FrStatus::kRegistered);
  } else {
    FrStatus::clearFlags(FrStatus::kRegistered);
  }
  // The record follows the archive, which may hold a store the record has
  // not seen (completed here, or cut short before the record was written);
  // a failed store it noted is settled now.
  LastDocumentRecord record = lastStored_;
  record.failedNumber = 0;
  record.failedSign = 0;
  if (!last.isEmpty() && last.number() > record.number) record = LastDocumentRecord::of(last);
  if (!(record == lastStored_)) noteLastStored(record);
  return true;
}

bool FiscalStorage::settleAtStart(const StoreJournal& journal, bool open, bool reached) {
  std::unique_ptr<BoardFile> forUpdate = board_.open(path_, FileMode::kUpdate);
  if (forUpdate == nullptr) {
    // Only a head state to put back needs the card to take a write; the
    // journal stays for a start that can zero it (openArchive tells why the
    // card cannot be used meanwhile).
    if (open && reached) settleStore(journal, reached);
    return !open || reached;
  }
  file_ = std::move(forUpdate);
  if (open && !settleStore(journal, reached)) {
    if (!reached) return false;
    // A registration whose identity could not be written again keeps its
    // journal for the next start; no store follows it in this run.
    unsettled_ = true;
    return true;
  }
  // The journal's place is zero again once no store is in progress, also
  // after a journal cut short. A close that fails leaves a journal the next
  // start settles again, to the same head state.
  closeJournal();
  return true;
}

bool FiscalStorage::settleStore(const StoreJournal& journal, bool reached) {
  if (!reached) {
    // The head state before the store, in place and read back.
    HeadState state;
    if (readHeadState(&state) && state == journal.before) return true;
    return writeHeadState(journal, journal.before) && readHeadState(&state) &&
           state == journal.before;
  }
  // What the store does beside the archive may be missing: a registration's
  // data in the identity memory here (false when it cannot be written), and
  // the counter store entry, which start-up appends with any other the
  // store lacks.
  const DocDescriptor descriptor = journal.descriptor();
  const RegData reg = regCopy(journal.after);
  if (descriptor.type() != kFiscalizationDoc ||
      !(modelCopy(journal.after) == *identityStore().modelData()) ||
      reg == *identityStore().regData()) {
    return true;
  }
  identityStore().publish(reg);
  if (writeRegData(board_, reg)) return true;
  FrStatus::raiseFlags(FrStatus::kDeviceDataError);
  return false;
}

bool FiscalStorage::closeJournal() {
  if (journalUsed_ == 0) return true;
  if (!writeAt(StoreJournal::kOffset, std::string(journalUsed_, '\0'))) return false;
  journalUsed_ = 0;
  return true;
}

}  // namespace fr
