/*
 * Looks a path up in memory_ first and then on disk, in open and in exists alike, so bytes given
 * to serveFromMemory hide a real file of the same name from code that reads through the board.
 */
#include "tools/archive/archive_board.h"

#include <algorithm>

#include "board/posix_file.h"

namespace fr::archive {
namespace {

// Bytes held in memory, read only.
class MemoryFile : public BoardFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}

  bool read(uint64_t offset, size_t n, std::string* out) override {
    out->clear();
    // A read past the end succeeds with fewer bytes: of 10 bytes held, read(8, 4) gives 2 and
    // read(10, 4) gives none, so the caller has to look at the size of out.
    if (offset < bytes_.size()) *out = bytes_.substr(static_cast<size_t>(offset), n);
    return true;
  }
  bool write(uint64_t, std::string_view) override { return false; }
  bool flush() override { return true; }
  bool sync() override { return true; }
  bool size(uint64_t* out) override {
    *out = bytes_.size();
    return true;
  }
  bool truncate(uint64_t) override { return false; }

 private:
  // Refers to the string in the board's map: the file must not outlive the board, and serving the
  // same path again changes what it reads.
  const std::string& bytes_;
};

// The directory part of a path, with its '/'.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

ArchiveBoard::ArchiveBoard(const std::string& eeprom, const std::string& store) {
  paths_.identityMemory = eeprom;
  paths_.nvDir = directoryOf(store);
}

void ArchiveBoard::serveFromMemory(const std::string& path, std::string bytes) {
  memory_[path] = std::move(bytes);
}

void ArchiveBoard::randomBytes(uint8_t* out, size_t n) {
  // Nothing the tool does needs chance; a key drawn here is never written.
  std::fill(out, out + n, 0);
}

std::unique_ptr<BoardFile> ArchiveBoard::open(const std::string& path, FileMode) {
  if (auto it = memory_.find(path); it != memory_.end()) {
    return std::make_unique<MemoryFile>(it->second);
  }
  return openPosixFile(path, FileMode::kRead);
}

bool ArchiveBoard::exists(const std::string& path) {
  return memory_.count(path) != 0 || posixExists(path);
}

}  // namespace fr::archive
