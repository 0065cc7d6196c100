/*
 * Puts a layer of planned faults between the code under test and the files of an inner board.
 * Arming methods only append to faults_ or set the power-cut and full-card state; nothing happens
 * until a file is used. Files opened here come back wrapped, and the wrapper hands writes, flushes
 * and truncations back to the board with the inner file, so one set of counters spans all open
 * files. While a power cut is armed, the board also notes how to undo unsynced changes to volatile
 * files. Faults stay in place until clearFaults.
 */
#include "tests/support/fault_board.h"

#include <algorithm>
#include <random>

namespace fr::testing {
namespace {

// An open file as the code under test sees it. It owns the inner file but only points at the
// board, so the board must outlive it. The path is kept because faults are matched by path on each
// call, which lets a fault armed after the open still take effect.
class FaultFile : public BoardFile {
 public:
  FaultFile(std::unique_ptr<BoardFile> inner, std::string path, FaultBoard* board)
      : inner_(std::move(inner)), path_(std::move(path)), board_(board) {}

  bool read(uint64_t offset, size_t n, std::string* out) override {
    if (board_->offCard(path_) || board_->readFails(path_, offset, n)) {
      out->clear();
      return false;
    }
    return inner_->read(offset, n, out);
  }
  bool write(uint64_t offset, std::string_view data) override {
    return board_->write(*inner_, path_, offset, data);
  }
  bool flush() override { return board_->flushed(*inner_, path_, false); }
  bool sync() override { return board_->flushed(*inner_, path_, true); }
  bool size(uint64_t* out) override { return !board_->offCard(path_) && inner_->size(out); }
  bool truncate(uint64_t length) override { return board_->truncate(*inner_, path_, length); }

 private:
  std::unique_ptr<BoardFile> inner_;
  std::string path_;
  FaultBoard* board_;
};

}  // namespace

void FaultBoard::failNthWrite(int n, const std::string& file) {
  faults_.push_back({Kind::kNthWrite, file, 0, n});
}

// Unlike failNthWrite, this goes on failing: with n = 2 the first matching write passes, and the
// second and all later ones fail.
void FaultBoard::failWritesFrom(int n, const std::string& file) {
  faults_.push_back({Kind::kWritesFrom, file, 0, n});
}

void FaultBoard::failWritesAt(const std::string& file, uint64_t offset) {
  faults_.push_back({Kind::kWriteAt, file, offset, 0});
}

void FaultBoard::failReadsAt(const std::string& file, uint64_t offset) {
  faults_.push_back({Kind::kReadAt, file, offset, 0});
}

void FaultBoard::failOpens(const std::string& file) {
  faults_.push_back({Kind::kOpen, file, 0, 0});
}

// For a tear the offset field carries a byte count instead of a place in the file: the bytes kept
// here, the bytes dropped in tearNthWriteButLast.
void FaultBoard::tearNthWrite(int n, const std::string& file, size_t kept) {
  faults_.push_back({Kind::kTear, file, kept, n});
}

void FaultBoard::tearNthWriteButLast(int n, const std::string& file, size_t dropped) {
  faults_.push_back({Kind::kTear, file, dropped, n, 0, true});
}

// A boundary of 0 means no boundary to writeFault, which then keeps the 0 bytes given as the
// count.
void FaultBoard::tearNthWriteAtSector(int n, const std::string& file, int boundary) {
  faults_.push_back({Kind::kTear, file, 0, n, boundary});
}

// The count takes in flushes as well as syncs, since both go through flushed.
void FaultBoard::failNthSync(int n, const std::string& file) {
  faults_.push_back({Kind::kSync, file, 0, n});
}

void FaultBoard::pullCardAfterWrite(int n) {
  faults_.push_back({Kind::kPull, inner_.paths().mountPoint, 0, n});
}

// Stores the number of writes under dir that still pass, hence n - 1: with n = 1 the directory is
// read-only at once, with n = 3 two more writes get through.
void FaultBoard::turnReadOnly(const std::string& dir, int n) {
  faults_.push_back({Kind::kReadOnly, dir, 0, n - 1});
}

void FaultBoard::fillCard() {
  cardFull_ = true;
}

// The countdown covers writes to any file, on the card or not, except those another fault or a
// full card refuses. Arming it also starts the undo notes, so changes made earlier are never taken
// back; 0 means no cut is armed.
void FaultBoard::cutPowerAtWrite(int n, PowerCut how, uint32_t seed) {
  cutCountdown_ = n;
  cutHow_ = how;
  cutSeed_ = seed;
}

// Also brings the power and the card back. What a cut has already undone stays undone, and undo
// notes still held are dropped, so those changes stay.
void FaultBoard::clearFaults() {
  faults_.clear();
  writes_ = 0;
  cardWrites_ = 0;
  failedWrites_ = 0;
  writeLog_.clear();
  cutCountdown_ = 0;
  powerOff_ = false;
  cardPulled_ = false;
  cardFull_ = false;
  markedReadOnly_.clear();
  unsynced_.clear();
}

bool FaultBoard::onCard(const std::string& path) const {
  return underDir(path, inner_.paths().mountPoint);
}

bool FaultBoard::offCard(const std::string& path) const {
  return cardPulled_ && onCard(path);
}

bool FaultBoard::readOnly(const std::string& path) const {
  return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) {
    return f.kind == Kind::kReadOnly && f.remaining == 0 && underDir(path, f.file);
  });
}

// Only files that are neither on the card nor the identity memory can lose unsynced changes in a
// cut.
bool FaultBoard::isVolatile(const std::string& path) const {
  const BoardPaths& p = inner_.paths();
  return path.compare(0, p.mountPoint.size(), p.mountPoint) != 0 && path != p.identityMemory;
}

// Must run before the change, while the old bytes and size can still be read. It gets the inner
// file, so armed read faults don't disturb it. A write starting at or past the end has no old
// bytes to save; the old size is enough to undo it.
void FaultBoard::remember(BoardFile& file, const std::string& path, uint64_t offset, size_t n) {
  if (cutCountdown_ == 0 || !isVolatile(path)) return;
  Undo undo{path, false, offset, std::string(), 0};
  if (file.size(&undo.size) && offset < undo.size) file.read(offset, n, &undo.bytes);
  unsynced_.push_back(std::move(undo));
}

void FaultBoard::synced(const std::string& path) {
  std::erase_if(unsynced_, [&](const Undo& u) { return u.path == path; });
}

void FaultBoard::powerOff(bool dropUnsynced) {
  powerOff_ = true;
  cutCountdown_ = 0;
  if (!dropUnsynced) return;
  // Newest first, so that overlapping writes end at the oldest bytes and a file's creation is
  // undone after the writes to it. The inner board is used directly because this board already
  // refuses writes.
  for (auto it = unsynced_.rbegin(); it != unsynced_.rend(); ++it) {
    if (it->created) {
      inner_.remove(it->path);
      continue;
    }
    std::unique_ptr<BoardFile> file = inner_.open(it->path, FileMode::kOpenOrCreate);
    if (file == nullptr) continue;
    if (!it->bytes.empty()) file->write(it->offset, it->bytes);
    file->truncate(it->size);
  }
  unsynced_.clear();
}

bool FaultBoard::write(BoardFile& file, const std::string& path, uint64_t offset,
                       std::string_view data) {
  // Returns before writeFault, so writes tried after the cut are neither counted nor logged.
  if (powerOff_) return false;
  size_t kept = 0;
  const WriteFault fault = writeFault(path, offset, data.size(), &kept);
  uint64_t size = 0;
  // A full card takes no write that needs more room.
  const bool noRoom = cardFull_ && onCard(path) && file.size(&size) && offset + data.size() > size;
  if (fault == WriteFault::kFail || noRoom) {
    if (noRoom && fault != WriteFault::kFail) ++failedWrites_;
    return false;
  }
  // Has to come before the countdown: once that reaches 0, remember notes nothing.
  remember(file, path, offset, data.size());
  if (cutCountdown_ > 0 && --cutCountdown_ == 0) {
    if (cutHow_ == PowerCut::kTear && !data.empty()) {
      std::mt19937 rng(cutSeed_);
      // The remainder is at most size - 1, so at least the last byte is lost; the same seed gives
      // the same tear.
      file.write(offset, data.substr(0, rng() % data.size()));
    } else if (cutHow_ == PowerCut::kTearAtSector) {
      const size_t kept = beforeBoundary(offset, data.size(), static_cast<int>(cutSeed_));
      if (kept > 0) file.write(offset, data.substr(0, kept));
    }
    // Only kDrop takes back earlier unsynced writes; after a torn write they stay.
    powerOff(cutHow_ == PowerCut::kDrop);
    return false;
  }
  switch (fault) {
    case WriteFault::kTear:
      // A count beyond the write's length, such as SIZE_MAX, lets every byte land while the caller
      // is still told it failed.
      file.write(offset, data.substr(0, std::min(kept, data.size())));
      return false;
    case WriteFault::kPull:
      file.write(offset, data);
      cardPulled_ = true;
      return false;
    default:
      return file.write(offset, data);
  }
}

bool FaultBoard::flushed(BoardFile& file, const std::string& path, bool sync) {
  if (powerOff_ || offCard(path)) return false;
  bool fails = false;
  for (Fault& f : faults_) {
    // No early exit, so every matching fault counts this call.
    if (f.kind == Kind::kSync && nameMatches(path, f.file) && f.remaining > 0 &&
        --f.remaining == 0) {
      fails = true;
    }
  }
  if (fails) ++failedWrites_;
  if (fails || !(sync ? file.sync() : file.flush())) return false;
  // A plain flush keeps the undo notes: only a sync makes changes outlast a cut.
  if (sync) synced(path);
  return true;
}

bool FaultBoard::truncate(BoardFile& file, const std::string& path, uint64_t length) {
  if (powerOff_ || offCard(path) || readOnly(path)) return false;
  uint64_t size = 0;
  if (file.size(&size) && size > length) remember(file, path, length, size - length);
  return file.truncate(length);
}

// Compares the end of the path, so a bare file name matches in any directory and an empty name
// matches every file.
bool FaultBoard::nameMatches(const std::string& path, const std::string& file) {
  return path.size() >= file.size() &&
         path.compare(path.size() - file.size(), file.size(), file) == 0;
}

std::unique_ptr<BoardFile> FaultBoard::open(const std::string& path, FileMode mode) {
  for (const Fault& f : faults_) {
    if (f.kind == Kind::kOpen && nameMatches(path, f.file)) return nullptr;
  }
  if (offCard(path) || (mode != FileMode::kRead && readOnly(path))) return nullptr;
  const bool creates = mode == FileMode::kCreate || mode == FileMode::kOpenOrCreate;
  if (creates && powerOff_) return nullptr;
  if (creates && cutCountdown_ > 0 && isVolatile(path)) {
    // What creating or truncating the file takes back when it is lost.
    if (!inner_.exists(path)) {
      unsynced_.push_back(Undo{path, true, 0, std::string(), 0});
    } else if (mode == FileMode::kCreate) {
      // kCreate empties an existing file, so its whole content is saved first; kOpenOrCreate
      // changes nothing yet, and later writes are noted one by one.
      std::unique_ptr<BoardFile> old = inner_.open(path, FileMode::kRead);
      Undo undo{path, false, 0, std::string(), 0};
      if (old != nullptr && old->size(&undo.size)) old->read(0, undo.size, &undo.bytes);
      unsynced_.push_back(std::move(undo));
    }
  }
  std::unique_ptr<BoardFile> file = inner_.open(path, mode);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(std::move(file), path, this);
}

FaultBoard::WriteFault FaultBoard::writeFault(const std::string& path, uint64_t offset, size_t n,
                                              size_t* kept) {
  ++writes_;
  if (onCard(path)) ++cardWrites_;
  writeLog_.push_back({path, offset, n});
  WriteFault fault = offCard(path) ? WriteFault::kFail : WriteFault::kNone;
  // When several faults meet at one write, the greatest WriteFault value wins. The loop still
  // visits the rest, so their countdowns see this write too.
  auto worst = [&fault](WriteFault f) { fault = std::max(fault, f); };
  for (Fault& f : faults_) {
    const bool named = nameMatches(path, f.file);
    switch (f.kind) {
      case Kind::kNthWrite:
        if (named && f.remaining > 0 && --f.remaining == 0) worst(WriteFault::kFail);
        break;
      case Kind::kWritesFrom:
        // Once the count is 0 the first test holds for good, and every later match fails.
        if (named && (f.remaining == 0 || --f.remaining == 0)) worst(WriteFault::kFail);
        break;
      case Kind::kWriteAt:
        if (named && covers(offset, n, f.offset)) worst(WriteFault::kFail);
        break;
      case Kind::kTear:
        if (named && f.remaining > 0 && --f.remaining == 0) {
          worst(WriteFault::kTear);
          if (f.boundary != 0) {
            *kept = beforeBoundary(offset, n, f.boundary);
          } else if (f.butLast) {
            *kept = n > f.offset ? n - static_cast<size_t>(f.offset) : 0;
          } else {
            *kept = static_cast<size_t>(f.offset);
          }
        }
        break;
      case Kind::kPull:
        if (onCard(path) && f.remaining > 0 && --f.remaining == 0) worst(WriteFault::kPull);
        break;
      case Kind::kReadOnly:
        if (!underDir(path, f.file)) break;
        if (f.remaining > 0) {
          --f.remaining;
        } else {
          worst(WriteFault::kFail);
        }
        break;
      default:
        break;
    }
  }
  if (fault != WriteFault::kNone) ++failedWrites_;
  return fault;
}

bool FaultBoard::readFails(const std::string& path, uint64_t offset, size_t n) const {
  return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) {
    return f.kind == Kind::kReadAt && nameMatches(path, f.file) && covers(offset, n, f.offset);
  });
}

}  // namespace fr::testing
