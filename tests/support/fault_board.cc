#include "tests/support/fault_board.h"

#include <algorithm>

namespace fr::testing {
namespace {

class FaultFile : public BoardFile {
 public:
  FaultFile(std::unique_ptr<BoardFile> inner, std::string path, FaultBoard* board)
      : inner_(std::move(inner)), path_(std::move(path)), board_(board) {}

  bool read(uint64_t offset, size_t n, std::string* out) override {
    if (board_->readFails(path_, offset, n)) {
      out->clear();
      return false;
    }
    return inner_->read(offset, n, out);
  }
  bool write(uint64_t offset, std::string_view data) override {
    if (board_->writeFails(path_, offset, data.size())) return false;
    return inner_->write(offset, data);
  }
  bool flush() override { return inner_->flush(); }
  bool sync() override { return inner_->sync(); }
  bool size(uint64_t* out) override { return inner_->size(out); }
  bool truncate(uint64_t length) override { return inner_->truncate(length); }

 private:
  std::unique_ptr<BoardFile> inner_;
  std::string path_;
  FaultBoard* board_;
};

}  // namespace

void FaultBoard::failNthWrite(int n, const std::string& file) {
  faults_.push_back({Kind::kNthWrite, file, 0, n});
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

void FaultBoard::clearFaults() {
  faults_.clear();
  writes_ = 0;
  failedWrites_ = 0;
}

bool FaultBoard::nameMatches(const std::string& path, const std::string& file) {
  return path.size() >= file.size() &&
         path.compare(path.size() - file.size(), file.size(), file) == 0;
}

std::unique_ptr<BoardFile> FaultBoard::open(const std::string& path, FileMode mode) {
  for (const Fault& f : faults_) {
    if (f.kind == Kind::kOpen && nameMatches(path, f.file)) return nullptr;
  }
  std::unique_ptr<BoardFile> file = inner_.open(path, mode);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(std::move(file), path, this);
}

bool FaultBoard::writeFails(const std::string& path, uint64_t offset, size_t n) {
  ++writes_;
  bool fails = false;
  for (Fault& f : faults_) {
    if (!nameMatches(path, f.file)) continue;
    if (f.kind == Kind::kNthWrite && f.remaining > 0 && --f.remaining == 0) fails = true;
    if (f.kind == Kind::kWriteAt && covers(offset, n, f.offset)) fails = true;
  }
  if (fails) ++failedWrites_;
  return fails;
}

bool FaultBoard::readFails(const std::string& path, uint64_t offset, size_t n) const {
  return std::any_of(faults_.begin(), faults_.end(), [&](const Fault& f) {
    return f.kind == Kind::kReadAt && nameMatches(path, f.file) && covers(offset, n, f.offset);
  });
}

}  // namespace fr::testing
