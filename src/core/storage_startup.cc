/*
 * Brings the storage up in stages and records in the device flags how far it got, which the
 * general check later turns into refusals.
 */
#include "core/storage_startup.h"

#include "core/greeting.h"
#include "core/status.h"
#include "storage/sd_card.h"

namespace fr {

void startStorage(Board& board, PrinterLink& printer, std::unique_ptr<FiscalStorage>* storage) {
  // Drops any earlier archive object before mounting, so a failed mount leaves the caller with
  // null.
  storage->reset();
  if (!mountCard(board)) {
    FrStatus::clearFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive);
    return;
  }
  *storage = std::make_unique<FiscalStorage>(board, archivePath(board));
  FiscalStorage& archive = **storage;
  FrStatus::raiseFlags(FrStatus::kCardPresent | FrStatus::kUsableArchive);
  if (!archive.createOrVerify() || !archive.openArchive()) {
    // The object stays in *storage, so a non-null pointer does not prove an opened archive; this
    // flag tells the difference.
    FrStatus::clearFlags(FrStatus::kUsableArchive);
    return;
  }
  // Building the store takes a while and must not be cut short.
  if (!archive.counterStore().exists()) printCounterStoreWarning(printer);
  archive.rebuildCounterStore();

  FrStatus::setFreeCapacity(archive.freeCapacity());
  FrStatus::setRegistrationCount(archive.registrationCount());
  const FiscalStorage::LastDocument last = archive.lastDocument();
  FrStatus::setLastDocNumber(last.number);
  FrStatus::setLastDocTime(last.dateTime);
  archive.loadStatus();
}

}  // namespace fr
