// Reading the printer again (command 192) where the register's view of it
// may be stale. The register refuses document opens from the printer state
// it saw last: after a printer error it goes on refusing them, even once the
// printer is back, until a status request (192, or 48) reads the printer.
// And a document stored (its close answered 0) whose closing block failed to
// print is not marked anywhere: a status request right after the close is
// how a host learns that the printer failed.
#pragma once

#include <cstdint>

#include "tools/host/host_client.h"

namespace fr::host {

// 53 printer not answering, 54 paper out.
bool isPrinterError(uint8_t code);

// Sends 192: its result, answered with 0, 53 or 54.
CallResult readPrinter(HostClient& client);

}  // namespace fr::host
