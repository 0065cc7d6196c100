// A board that passes every call to another board and fails the file
// operations a test chooses, the way a failing card or memory would: a
// failed write writes nothing, a failed read reads nothing. Files are named
// by the end of their path ("V0XD24TX", "eeprom", "STORAGE.INT").
//
// It also cuts the power at a chosen write: that write is lost or torn,
// and from then on nothing reaches any file until the faults are cleared
// (the register restarting on what is left). Writes to the card and to the
// identity memory are durable once done (the card is mounted for
// synchronous writes; the memory is written through); writes to the
// non-volatile files are durable only once their file is synced, so a lost
// write also takes back every unsynced change of those files, and a file
// created and never synced is gone.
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
  // The n-th write from now on to the file and every one after it fail: a
  // card that stops taking writes part-way.
  void failWritesFrom(int n, const std::string& file);
  // Every write to the file that covers the byte at offset fails.
  void failWritesAt(const std::string& file, uint64_t offset);
  // Every read of the file that covers the byte at offset fails.
  void failReadsAt(const std::string& file, uint64_t offset);
  // Every open of the file fails.
  void failOpens(const std::string& file);
  // How the power cut treats the write it falls on.
  enum class PowerCut {
    kDrop,  // the write is lost, and every unsynced change with it
    kTear,  // the write stops at a byte drawn from the seed
  };
  // The n-th write from now on (of any file) is the last one tried.
  void cutPowerAtWrite(int n, PowerCut how, uint32_t seed = 0);
  bool powerIsOff() const { return powerOff_; }

  // Drops every fault, the power cut with them; the counts start again.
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
  bool remove(const std::string& path) override { return !powerOff_ && inner_.remove(path); }
  bool syncDirectory(const std::string& dir) override {
    return !powerOff_ && inner_.syncDirectory(dir);
  }

  bool makeMountPoint() override { return inner_.makeMountPoint(); }
  bool isMounted() override { return inner_.isMounted(); }
  void runMountCommand() override { inner_.runMountCommand(); }
  uint64_t cardAvailableBytes() override { return inner_.cardAvailableBytes(); }

  // Called by the files opened through this board. write gives false when
  // the write failed or was cut; it writes what reaches the file.
  bool write(BoardFile& file, const std::string& path, uint64_t offset, std::string_view data);
  bool truncate(BoardFile& file, const std::string& path, uint64_t length);
  void synced(const std::string& path);
  bool readFails(const std::string& path, uint64_t offset, size_t n) const;

 private:
  enum class Kind { kNthWrite, kWritesFrom, kWriteAt, kReadAt, kOpen };
  struct Fault {
    Kind kind;
    std::string file;
    uint64_t offset = 0;  // kWriteAt, kReadAt
    int remaining = 0;    // kNthWrite, kWritesFrom: matching writes still to pass
  };

  // What an unsynced change of a non-volatile file overwrote.
  struct Undo {
    std::string path;
    bool created = false;  // the file did not exist before
    uint64_t offset = 0;
    std::string bytes;  // the old bytes at offset
    uint64_t size = 0;  // the old length
  };

  bool writeFails(const std::string& path, uint64_t offset, size_t n);
  // Whether changes of the file last only once synced.
  bool isVolatile(const std::string& path) const;
  void remember(BoardFile& file, const std::string& path, uint64_t offset, size_t n);
  // The power goes: unsynced changes are taken back (kDrop).
  void powerOff(bool dropUnsynced);

  static bool nameMatches(const std::string& path, const std::string& file);
  static bool covers(uint64_t offset, size_t n, uint64_t at) {
    return at >= offset && at - offset < n;
  }

  Board& inner_;
  std::vector<Fault> faults_;
  int writes_ = 0;
  int failedWrites_ = 0;
  // The power cut: writes still to pass before the one it falls on (0: none
  // armed), how, and the tear's seed.
  int cutCountdown_ = 0;
  PowerCut cutHow_ = PowerCut::kDrop;
  uint32_t cutSeed_ = 0;
  bool powerOff_ = false;
  std::vector<Undo> unsynced_;
};

}  // namespace fr::testing
