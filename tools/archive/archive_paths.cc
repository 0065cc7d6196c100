/*
 * Works out the three files to check from a directory in the expected layout or from an archive
 * file alone, with explicit paths taking precedence.
 */
#include "tools/archive/archive_paths.h"

#include <filesystem>

#include "storage/counter_store.h"
#include "storage/sd_card.h"

namespace fr::archive {

ArchivePaths resolvePaths(const std::string& target, const std::string& eeprom,
                          const std::string& store) {
  ArchivePaths paths;
  std::error_code ec;
  // The error code form does not throw: a target that does not exist is taken as an archive path.
  if (std::filesystem::is_directory(target, ec)) {
    const std::filesystem::path dir(target);
    paths.archive = (dir / "card" / kArchiveFileName).string();
    paths.eeprom = (dir / "eeprom").string();
    paths.store = (dir / "nv" / kCounterStoreFileName).string();
  } else {
    paths.archive = target;
  }
  if (!eeprom.empty()) paths.eeprom = eeprom;
  if (!store.empty()) paths.store = store;
  return paths;
}

}  // namespace fr::archive
