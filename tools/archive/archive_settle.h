// The register's start-up on a register's directory, with no lines: what
// the next start would finish or mend after a cut (a store cut short, the
// counter store's missing entries, a registration's data in the identity
// memory) done by the register's own start-up code, so that the files can
// be checked as the register will use them.
#pragma once

#include <string>

namespace fr::archive {

// Starts the register's core on dir, laid out as the simulator's (the card
// dir/card/ with the archive, the identity memory dir/eeprom, the
// non-volatile files dir/nv/), as fiscald starts on its board: tables,
// identity, card, archive and counter store; then stops. The files are
// changed as that start changes them; its diagnostic lines go to standard
// output. True when the card and its archive are usable afterwards.
bool settleRegister(const std::string& dir);

}  // namespace fr::archive
