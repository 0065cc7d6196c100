// The archive checker: everything that must hold of an archive, its
// identity memory and its counter store after any crash or power loss.
//
// It checks the magics, that no store journal is left (a whole record, or
// the bytes of one cut short), the slot arithmetic (every document's slot,
// number and body place following the one before), both CRCs of every
// descriptor, the body CRC of every sealed part, that every document loads
// and its fiscal sign holds with the device key, the last-of-a-kind slots,
// the registration count and history, and that the counters stored in the
// head area equal the documents replayed from the archive's creation. With
// a counter store it checks that its entries for this archive are those a
// rebuild makes.
#pragma once

#include <string>
#include <vector>

#include "tools/archive/archive_paths.h"

namespace fr::archive {

// One readable line for each failure; empty when everything holds. The
// register's process-wide identity is replaced (this is a tool's whole run,
// or a test's).
std::vector<std::string> checkArchive(const ArchivePaths& paths);

}  // namespace fr::archive
