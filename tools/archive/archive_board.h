// The board the archive tool reads through: real files, opened read only
// whatever mode is asked for, so that checking an archive never changes it.
// One path may be served from memory instead (the counter store as it stood
// when the archive was made).
#pragma once

#include <map>
#include <string>

#include "board/board.h"

namespace fr::archive {

class ArchiveBoard : public Board {
 public:
  // eeprom: the identity memory file; store: the counter store file.
  ArchiveBoard(const std::string& eeprom, const std::string& store);

  // Opens of path give these bytes, read only.
  void serveFromMemory(const std::string& path, std::string bytes);

  const BoardPaths& paths() const override { return paths_; }
  int64_t now() override { return 0; }
  void setClock(int64_t) override {}
  int runShell(const std::string&) override { return 1; }
  void randomBytes(uint8_t* out, size_t n) override;

  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override;
  bool exists(const std::string& path) override;
  bool remove(const std::string&) override { return false; }
  bool syncDirectory(const std::string&) override { return false; }
  bool isReadOnly(const std::string&) override { return true; }

  bool makeMountPoint() override { return false; }
  bool isMounted() override { return false; }
  void runMountCommand() override {}
  uint64_t cardAvailableBytes() override { return 0; }

 private:
  BoardPaths paths_;
  std::map<std::string, std::string> memory_;
};

}  // namespace fr::archive
