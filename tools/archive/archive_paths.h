// Which files the archive tool reads: the archive, the identity memory and
// the counter store.
#pragma once

#include <string>

namespace fr::archive {

struct ArchivePaths {
  std::string archive;
  std::string eeprom;  // empty: none
  std::string store;   // empty: none
};

// target is a register's directory (DIR/card/V0XD24TX, DIR/eeprom,
// DIR/nv/STORAGE.INT) or the archive file itself (then no identity memory
// and no store unless given). Non-empty eeprom or store take precedence.
ArchivePaths resolvePaths(const std::string& target, const std::string& eeprom,
                          const std::string& store);

}  // namespace fr::archive
