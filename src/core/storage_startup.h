// The storage steps of start-up: the SD card, the archive on it and the
// counter store beside it, and the device status taken from them.
#pragma once

#include <memory>

#include "board/board.h"
#include "printing/printer_link.h"
#include "storage/fiscal_storage.h"

namespace fr {

// Mounts the card. Without it the card-present and usable-archive flags are
// cleared and *storage stays empty. With it, *storage becomes a new archive
// on the card (both flags raised), which is checked or made and opened (the
// usable-archive flag is cleared when that fails); the counter store is
// rebuilt when needed, with a warning printed first when it has to be made
// from nothing; then the archive figures, the last document and the shift
// go into the device status.
void startStorage(Board& board, PrinterLink& printer, std::unique_ptr<FiscalStorage>* storage);

}  // namespace fr
