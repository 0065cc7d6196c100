/*
 * Logs file-system changes on their way to the wrapped board. Entries are made before the call is
 * passed on, so they show the order of attempts, including those that then fail; only an open is
 * logged after it has succeeded. Files opened for anything but reading come back as a
 * RecordingFile, which writes to the same log through a plain pointer, so the board must outlive
 * its files.
 */
#include "tests/support/recording_board.h"

namespace fr::testing {
namespace {

std::string lastComponent(const std::string& path) {
  // The search starts before the last character, so a trailing slash stays in the name: in "a/nv/"
  // it starts at index 3, finds the slash at 1 and gives "nv/".
  size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class RecordingFile : public BoardFile {
 public:
  RecordingFile(std::unique_ptr<BoardFile> inner, std::string name, RecordingBoard* board)
      : inner_(std::move(inner)), name_(std::move(name)), board_(board) {}

  bool read(uint64_t offset, size_t n, std::string* out) override {
    return inner_->read(offset, n, out);
  }
  bool write(uint64_t offset, std::string_view data) override {
    board_->record("write " + name_ + " " + std::to_string(offset) + "+" +
                   std::to_string(data.size()));
    return inner_->write(offset, data);
  }
  bool flush() override { return inner_->flush(); }
  bool sync() override {
    board_->record("sync " + name_);
    return inner_->sync();
  }
  bool size(uint64_t* out) override { return inner_->size(out); }
  bool truncate(uint64_t length) override {
    board_->record("truncate " + name_ + " " + std::to_string(length));
    return inner_->truncate(length);
  }

 private:
  std::unique_ptr<BoardFile> inner_;
  std::string name_;
  RecordingBoard* board_;
};

}  // namespace

int RecordingBoard::runShell(const std::string& command) {
  record("shell " + command);
  return inner_.runShell(command);
}

std::unique_ptr<BoardFile> RecordingBoard::open(const std::string& path, FileMode mode) {
  std::unique_ptr<BoardFile> file = inner_.open(path, mode);
  // A failed open leaves no entry.
  if (file == nullptr) return nullptr;
  // Opening for reading changes nothing and is left out of the log.
  if (mode == FileMode::kRead) return file;
  record("open " + lastComponent(path));
  return std::make_unique<RecordingFile>(std::move(file), lastComponent(path), this);
}

bool RecordingBoard::remove(const std::string& path) {
  record("remove " + lastComponent(path));
  return inner_.remove(path);
}

bool RecordingBoard::syncDirectory(const std::string& dir) {
  record("syncdir " + lastComponent(dir));
  return inner_.syncDirectory(dir);
}

bool RecordingBoard::makeMountPoint() {
  record("mkdir " + lastComponent(paths().mountPoint));
  return inner_.makeMountPoint();
}

void RecordingBoard::runMountCommand() {
  record("mount");
  inner_.runMountCommand();
}

}  // namespace fr::testing
