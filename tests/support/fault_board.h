// A board that passes every call to another board and fails the file
// operations a test chooses, the way a failing card or memory would: a
// failed write writes nothing, a failed read reads nothing. Files are named
// by the end of their path ("V0XD24TX", "eeprom", "STORAGE.INT").
//
// Faults with the power on: a write that keeps only its first bytes, or
// its first sectors, and reports failure (a short write, or a failed flush
// or sync whose bytes stay), a card pulled right after a chosen write, a
// medium that turns read-only, a full card.
//
// It also cuts the power at a chosen write: that write is lost or torn (at
// any byte, or at a sector boundary), and from then on nothing reaches any file until the faults
// are cleared (the register restarting on what is left). Writes to the card and to the identity
// memory are durable once done (the card is mounted for synchronous writes; the memory is written
// through); writes to the non-volatile files are durable only once their file is synced, so a lost
// write also takes back every unsynced change of those files, and a file
// created and never synced is gone.
#pragma once

#include <algorithm>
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
  // The n-th write from now on to the file keeps its first kept bytes (all
  // of them when kept is at least the write's size) and reports failure,
  // the power staying on.
  void tearNthWrite(int n, const std::string& file, size_t kept);
  // The same, keeping all but the write's last dropped bytes.
  void tearNthWriteButLast(int n, const std::string& file, size_t dropped);
  // The same, keeping the whole sectors before the write's boundary-th
  // sector boundary (see kSector; −1 is its last one, −2 the one before),
  // as a card that took part of a write of several sectors; none when the
  // write has fewer boundaries.
  void tearNthWriteAtSector(int n, const std::string& file, int boundary);
  // The n-th flush or sync from now on of the file reports failure; what
  // was written stays.
  void failNthSync(int n, const std::string& file);
  // The card is pulled right after the n-th write from now on to a file of
  // the card: that write reaches the card but reports failure, and from
  // then on every operation on the card fails and its files do not exist.
  void pullCardAfterWrite(int n);
  // From the n-th write from now on to a file under dir (a directory of
  // paths(), such as the mount point), the medium is read-only, as when the
  // kernel turns a damaged volume read-only: that write and every later
  // one fail, and so does every open for writing; opens for reading work.
  void turnReadOnly(const std::string& dir, int n = 1);
  // The volume under dir says it is read-only while its files opened
  // before still take writes: how Linux leaves a FAT card it turned
  // read-only on finding its file system damaged.
  void markReadOnly(const std::string& dir) { markedReadOnly_.push_back(dir); }
  // The card is full: writes past the end of a card file fail, and the card
  // has no bytes available.
  void fillCard();
  // How the power cut treats the write it falls on.
  enum class PowerCut {
    kDrop,  // the write is lost, and every unsynced change with it
    kTear,  // the write stops at a byte drawn from the seed
    // The write keeps the whole sectors before its seed-th sector boundary
    // (none when it has fewer): the card took some of its sectors.
    kTearAtSector,
  };
  // The n-th write from now on (of any file) is the last one tried.
  void cutPowerAtWrite(int n, PowerCut how, uint32_t seed = 0);

  // Cards and files are written in sectors of this many bytes: a write's
  // sector boundaries are the multiples of it strictly inside the write.
  static constexpr uint64_t kSector = 512;
  static int sectorBoundaries(uint64_t offset, size_t n) {
    return n == 0 ? 0 : static_cast<int>((offset + n - 1) / kSector - offset / kSector);
  }
  // A write tried: the file's path, where and how many bytes.
  struct Write {
    std::string path;
    uint64_t offset = 0;
    size_t size = 0;
  };
  // Every write tried since the last clearFaults, in order.
  const std::vector<Write>& writeLog() const { return writeLog_; }
  bool powerIsOff() const { return powerOff_; }
  bool cardIsPulled() const { return cardPulled_; }

  // Drops every fault, the power cut with them; the counts start again.
  void clearFaults();

  // Writes tried (of every file, and of the card's files) and writes failed
  // (flushes and syncs among them) since the last clearFaults.
  int writes() const { return writes_; }
  int cardWrites() const { return cardWrites_; }
  int failedWrites() const { return failedWrites_; }

  const BoardPaths& paths() const override { return inner_.paths(); }
  int64_t now() override { return inner_.now(); }
  void setClock(int64_t t) override { inner_.setClock(t); }
  int runShell(const std::string& command) override { return inner_.runShell(command); }
  void randomBytes(uint8_t* out, size_t n) override { inner_.randomBytes(out, n); }

  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override;
  bool exists(const std::string& path) override { return !offCard(path) && inner_.exists(path); }
  bool remove(const std::string& path) override {
    return !powerOff_ && !offCard(path) && !readOnly(path) && inner_.remove(path);
  }
  bool syncDirectory(const std::string& dir) override {
    return !powerOff_ && !offCard(dir) && inner_.syncDirectory(dir);
  }
  bool isReadOnly(const std::string& dir) override {
    return readOnly(dir) || inner_.isReadOnly(dir) ||
           std::any_of(markedReadOnly_.begin(), markedReadOnly_.end(),
                       [&](const std::string& marked) { return underDir(dir, marked); });
  }

  bool makeMountPoint() override { return inner_.makeMountPoint(); }
  bool isMounted() override { return inner_.isMounted(); }
  void runMountCommand() override { inner_.runMountCommand(); }
  uint64_t cardAvailableBytes() override {
    return cardPulled_ || cardFull_ ? 0 : inner_.cardAvailableBytes();
  }

  // Called by the files opened through this board. write gives false when
  // the write failed or was cut; it writes what reaches the file.
  bool write(BoardFile& file, const std::string& path, uint64_t offset, std::string_view data);
  bool truncate(BoardFile& file, const std::string& path, uint64_t length);
  // flush or sync of the file, as sync tells; false when it failed.
  bool flushed(BoardFile& file, const std::string& path, bool sync);
  bool readFails(const std::string& path, uint64_t offset, size_t n) const;
  // Whether a file at path is out of reach: on the card once it is pulled.
  bool offCard(const std::string& path) const;

 private:
  enum class Kind {
    kNthWrite,
    kWritesFrom,
    kWriteAt,
    kReadAt,
    kOpen,
    kTear,
    kSync,
    kPull,
    kReadOnly
  };
  struct Fault {
    Kind kind;
    std::string file;     // kReadOnly: the directory
    uint64_t offset = 0;  // kWriteAt, kReadAt; kTear: the bytes kept
    int remaining = 0;    // matching writes (kSync: flushes) still to pass
    // kTear: keep what lies before this sector boundary (when not 0), or
    // all but the last offset bytes.
    int boundary = 0;
    bool butLast = false;
  };
  // What a write meets, the worst last: a write that fails outright fails
  // whatever else it meets.
  enum class WriteFault { kNone, kTear, kPull, kFail };

  // What an unsynced change of a non-volatile file overwrote.
  struct Undo {
    std::string path;
    bool created = false;  // the file did not exist before
    uint64_t offset = 0;
    std::string bytes;  // the old bytes at offset
    uint64_t size = 0;  // the old length
  };

  // The bytes of a write of n bytes at offset that lie before its
  // boundary-th sector boundary (counted from its last when negative); 0
  // when it has fewer.
  static size_t beforeBoundary(uint64_t offset, size_t n, int boundary) {
    if (boundary < 0) boundary += sectorBoundaries(offset, n) + 1;
    if (boundary < 1 || boundary > sectorBoundaries(offset, n)) return 0;
    return static_cast<size_t>((offset / kSector + uint64_t(boundary)) * kSector - offset);
  }
  // Counts the write and tells how it fails; *kept: what a torn one keeps.
  WriteFault writeFault(const std::string& path, uint64_t offset, size_t n, size_t* kept);
  bool onCard(const std::string& path) const;
  bool underDir(const std::string& path, const std::string& dir) const {
    return path.compare(0, dir.size(), dir) == 0;
  }
  // Whether files under path's directory no longer take writes.
  bool readOnly(const std::string& path) const;
  // Whether changes of the file last only once synced.
  bool isVolatile(const std::string& path) const;
  void remember(BoardFile& file, const std::string& path, uint64_t offset, size_t n);
  // The file's changes are durable.
  void synced(const std::string& path);
  // The power goes: unsynced changes are taken back (kDrop).
  void powerOff(bool dropUnsynced);

  static bool nameMatches(const std::string& path, const std::string& file);
  static bool covers(uint64_t offset, size_t n, uint64_t at) {
    return at >= offset && at - offset < n;
  }

  Board& inner_;
  std::vector<Fault> faults_;
  int writes_ = 0;
  int cardWrites_ = 0;
  int failedWrites_ = 0;
  std::vector<Write> writeLog_;
  // The power cut: writes still to pass before the one it falls on (0: none
  // armed), how, and the tear's seed.
  int cutCountdown_ = 0;
  PowerCut cutHow_ = PowerCut::kDrop;
  uint32_t cutSeed_ = 0;
  bool powerOff_ = false;
  bool cardPulled_ = false;
  bool cardFull_ = false;
  std::vector<std::string> markedReadOnly_;
  std::vector<Undo> unsynced_;
};

}  // namespace fr::testing
