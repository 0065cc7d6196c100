// A board that passes every call to another board and keeps a log of the
// file-system changes made through it, so that a test can check what was
// made durable, and in which order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/board.h"

namespace fr::testing {

class RecordingBoard : public Board {
 public:
  explicit RecordingBoard(Board& inner) : inner_(inner) {}

  // Entries such as "open STORAGE.INT", "truncate STORAGE.INT 470",
  // "write STORAGE.INT 470+470", "sync STORAGE.INT", "remove STORAGE.INT",
  // "syncdir nv/", "mount". Files are named by their last path component.
  const std::vector<std::string>& log() const { return log_; }
  void clearLog() { log_.clear(); }

  const BoardPaths& paths() const override { return inner_.paths(); }
  int64_t now() override { return inner_.now(); }
  void setClock(int64_t t) override { inner_.setClock(t); }
  int runShell(const std::string& command) override;
  void randomBytes(uint8_t* out, size_t n) override { inner_.randomBytes(out, n); }

  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override;
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool remove(const std::string& path) override;
  bool syncDirectory(const std::string& dir) override;
  bool isReadOnly(const std::string& dir) override { return inner_.isReadOnly(dir); }

  bool makeMountPoint() override;
  bool isMounted() override { return inner_.isMounted(); }
  CardCheck checkCardFileSystem() override { return inner_.checkCardFileSystem(); }
  void runMountCommand() override;
  uint64_t cardAvailableBytes() override { return inner_.cardAvailableBytes(); }

  void record(std::string entry) { log_.push_back(std::move(entry)); }

 private:
  Board& inner_;
  std::vector<std::string> log_;
};

}  // namespace fr::testing
