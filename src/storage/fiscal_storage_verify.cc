// The start-up check of the archive: a missing one is made, an existing one
// must be this register's own and not behind the counter store, a store
// that did not end is finished or undone from its journal, and the
// registration copy decides whether the register counts as registered.
//
// Nothing is written before the checks that can refuse the archive have
// passed: they are made on the head state the archive will have once the
// store that did not end is settled, so a foreign card, an older copy of
// this register's card or an archive of another registration is left
// exactly as it was found.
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

}  // namespace

bool FiscalStorage::createOrVerify() {
  if (!board_.exists(path_)) return createFromCounterStore();
  // The check reads and mends the file through the archive's own accessors;
  // it is closed again afterwards, to be opened by openArchive.
  file_ = board_.open(path_, FileMode::kUpdate);
  // Creation writes the end of the head area last: a shorter file is a
  // creation cut short, which holds no document yet, and is made again.
  uint64_t size = 0;
  if (file_ != nullptr && file_->size(&size) && size < L::kHeadSize) {
    file_.reset();
    return createFromCounterStore();
  }
  const bool usable = file_ != nullptr && verifyExisting();
  file_.reset();
  return usable;
}

bool FiscalStorage::verifyExisting() {
  std::string head, tail, journalBytes;
  HeadState state;
  uint32_t base = 0;
  if (!readAt(L::kMagicOffset, 8, &head) || !readAt(L::kSecondMagicOffset, 4, &tail) ||
      loadU32(head, L::kMagicOffset) != L::kMagic || loadU32(tail, 0) != L::kMagic ||
      loadU32(head, L::kIdOffset) == 0 || !readHeadState(&state) || !baseNumber(&base) ||
      !readAt(StoreJournal::kOffset, StoreJournal::kSize, &journalBytes)) {
    return false;
  }
  StoreJournal journal;
  const bool open = journal.fromBytes(journalBytes);
  // The store reached the archive exactly when the head state is the one
  // after it; otherwise it is undone.
  const bool reached = open && state == journal.after;
  const HeadState& settled = open && !reached ? journal.before : state;

  const ModelData model = modelCopy(settled);
  if (!(model == *identityStore().modelData()) && model.isValid()) {
    FrStatus::raiseFlags(FrStatus::kForeignArchive);
    return false;
  }
  const DocDescriptor last = settled.slot(L::kLastDocumentOffset);
  const uint32_t lastNumber = last.isEmpty() ? base : last.number();
  const uint32_t stored = counterStore_.lastDocumentNumber();
  if (lastNumber < stored) {
    // Numbering after it would issue numbers the register has issued.
    diagLine("archive " + path_ + " ends at document " + decimalText(lastNumber) +
             ", before the counter store's document " + decimalText(stored) + ": not used");
    FrStatus::clearFlags(FrStatus::kUsableArchive);
    return false;
  }
  // A registration that reached the archive gives the device its data.
  const RegData reg = regCopy(settled);
  const bool registers = reached && journal.descriptor.type() == kFiscalizationDoc;
  if (reg.isValid() && !registers && !(reg == *identityStore().regData())) {
    // The archive belongs to a registration this device does not hold.
    FrStatus::clearFlags(FrStatus::kUsableArchive);
    return false;
  }

  if (open && !settleStore(journal, reached, state)) return false;
  // The journal's place is zero again once no store is in progress, also
  // after a journal cut short.
  if (journalBytes.find_first_not_of('\0') != std::string::npos) closeJournal();
  if (reg.isValid()) {
    FrStatus::raiseFlags(FrStatus::kRegistered);
  } else {
    FrStatus::clearFlags(FrStatus::kRegistered);
  }
  return true;
}

bool FiscalStorage::settleStore(const StoreJournal& journal, bool reached, const HeadState& state) {
  if (!reached) {
    return state == journal.before || writeAt(HeadState::kOffset, journal.before.toBytes());
  }
  // What the store does beside the archive may be missing: a registration's
  // data in the identity memory here, and the counter store entry, which
  // start-up appends with any other the store lacks.
  const DocDescriptor& descriptor = journal.descriptor;
  const RegData reg = regCopy(journal.after);
  if (descriptor.type() == kFiscalizationDoc &&
      modelCopy(journal.after) == *identityStore().modelData() &&
      !(reg == *identityStore().regData())) {
    identityStore().publish(reg);
    if (!writeRegData(board_, reg)) FrStatus::raiseFlags(FrStatus::kDeviceDataError);
  }
  return true;
}

bool FiscalStorage::closeJournal() {
  return writeAt(StoreJournal::kOffset, std::string(StoreJournal::kSize, '\0'));
}

}  // namespace fr
