/*
 * Recognises a mounted directory by the device and inode numbers taken at the mount. wrap() puts a
 * CardFile around an open file, and its operations ask the shared SimCard about the card before
 * and after the inner call. The first look that finds the card gone marks it out for all files
 * sharing it.
 */
#include "sim/sim_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace fr {
namespace {

// A card file: each operation runs only while the card is in, and counts
// as failed when the card went out while it ran (what reached a moved
// directory did not reach the card).
class CardFile : public BoardFile {
 public:
  CardFile(std::shared_ptr<const SimCard> card, std::unique_ptr<BoardFile> file)
      : card_(std::move(card)), file_(std::move(file)) {}

  bool read(uint64_t offset, size_t n, std::string* out) override {
    // The inner read may have filled *out before the card was found gone, so a failure empties it.
    if (!onCard([&] { return file_->read(offset, n, out); })) {
      out->clear();
      return false;
    }
    return true;
  }
  bool write(uint64_t offset, std::string_view data) override {
    return onCard([&] { return file_->write(offset, data); });
  }
  bool flush() override {
    return onCard([&] { return file_->flush(); });
  }
  bool sync() override {
    return onCard([&] { return file_->sync(); });
  }
  bool size(uint64_t* out) override {
    return onCard([&] { return file_->size(out); });
  }
  bool truncate(uint64_t length) override {
    return onCard([&] { return file_->truncate(length); });
  }

 private:
  template <class Operation>
  bool onCard(Operation operation) {
    // The order matters: with the card already out, the operation is not run at all.
    return card_->inPlace() && operation() && card_->inPlace();
  }

  std::shared_ptr<const SimCard> card_;
  std::unique_ptr<BoardFile> file_;
};

}  // namespace

SimCard::SimCard(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  // Asked of the descriptor, not the path, so the numbers belong to the directory held open.
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  } else if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

SimCard::~SimCard() {
  if (fd_ >= 0) ::close(fd_);
}

bool SimCard::inPlace() const {
  // The mark is tested first: a directory found moved away and then moved back has its old inode
  // again, yet stays out.
  if (fd_ < 0 || pulled_.load()) return false;
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    pulled_.store(true);
    return false;
  }
  return true;
}

std::unique_ptr<BoardFile> SimCard::wrap(std::shared_ptr<const SimCard> card,
                                         std::unique_ptr<BoardFile> file) {
  if (file == nullptr) return nullptr;
  return std::make_unique<CardFile>(std::move(card), std::move(file));
}

}  // namespace fr
