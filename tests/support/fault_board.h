// A board that passes every call to another board and fails the file
// operations a test chooses, the way a failing card or memory would: a
// failed write writes nothing, a failed read reads nothing. Files are named
// by the end of their path ("V0XD24TX", "eeprom", "STORAGE.INT").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"

namespace fr::testing {

class FaultBoard : public Board {
 public:
  explicit FaultBoard(Board& inner) : inner_(inner) {}

  // The n-th write from now on (1 is the next one) to a file whose path
  // ends in file (any file when empty) fails.
  void failNthWrite(int n, const std::string& file = "");
  // Every write to the file that covers the byte at offset fails.
  void failWritesAt(const std::string& file, uint64_t offset);
  // Every read of the file that covers the byte at offset fails.
  void failReadsAt(const std::string& file, uint64_t offset);
  // Every open of the file fails.
  void failOpens(const std::string& file);
  // Drops every fault; the counts start again.
  void clearFaults();

  // Writes tried and writes failed since the last clearFaults.
  int writes() const { return writes_; }
  int failedWrites() const { return failedWrites_; }

  const BoardPaths& paths() const override { return inner_.paths(); }
  int64_t now() override { return inner_.now(); }
  void setClock(int64_t t) override { inner_.setClock(t); }
  int runShell(const std::string& command) override { return inner_.runShell(command); }
  void randomBytes(uint8_t* out, size_t n) override { inner_.randomBytes(out, n); }

  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override;
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool remove(const std::string& path) override { return inner_.remove(path); }
  bool syncDirectory(const std::string& dir) override { return inner_.syncDirectory(dir); }

  bool makeMountPoint() override { return inner_.makeMountPoint(); }
  bool isMounted() override { return inner_.isMounted(); }
  void runMountCommand() override { inner_.runMountCommand(); }
  uint64_t cardAvailableBytes() override { return inner_.cardAvailableBytes(); }

  // Called by the files opened through this board.
  bool writeFails(const std::string& path, uint64_t offset, size_t n);
  bool readFails(const std::string& path, uint64_t offset, size_t n) const;

 private:
  enum class Kind { kNthWrite, kWriteAt, kReadAt, kOpen };
  struct Fault {
    Kind kind;
    std::string file;
    uint64_t offset = 0;  // kWriteAt, kReadAt
    int remaining = 0;    // kNthWrite: matching writes still to pass
  };

  static bool nameMatches(const std::string& path, const std::string& file);
  static bool covers(uint64_t offset, size_t n, uint64_t at) {
    return at >= offset && at - offset < n;
  }

  Board& inner_;
  std::vector<Fault> faults_;
  int writes_ = 0;
  int failedWrites_ = 0;
};

}  // namespace fr::testing
