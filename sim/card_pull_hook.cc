/*
 * Counts the writes made through wrapped files and renames the card path once their number reaches
 * a set limit. The files that one hook wraps share its count.
 */
#include "sim/card_pull_hook.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fr {
namespace {

class CountedFile : public BoardFile {
 public:
  CountedFile(std::unique_ptr<BoardFile> file, CardPullHook* hook)
      : file_(std::move(file)), hook_(hook) {}

  bool read(uint64_t offset, size_t n, std::string* out) override {
    return file_->read(offset, n, out);
  }
  bool write(uint64_t offset, std::string_view data) override {
    const bool written = file_->write(offset, data);
    // Counted after the write has been tried, so the write that reaches the limit still goes to
    // the old path; failed writes count too.
    hook_->wrote();
    return written;
  }
  bool flush() override { return file_->flush(); }
  bool sync() override { return file_->sync(); }
  bool size(uint64_t* out) override { return file_->size(out); }
  bool truncate(uint64_t length) override { return file_->truncate(length); }

 private:
  std::unique_ptr<BoardFile> file_;
  // Not owned: the hook must outlive the files it wraps.
  CardPullHook* hook_;
};

}  // namespace

CardPullHook::CardPullHook(std::string card, uint64_t after)
    : card_(std::move(card)), after_(after) {
  while (!card_.empty() && card_.back() == '/') card_.pop_back();
}

uint64_t CardPullHook::fromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr) return 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value, &end, 10);
  // The number must end the value: "12" gives 12, "12x" and "" give 0, which turns counting off.
  return end != value && *end == '\0' ? n : 0;
}

std::unique_ptr<BoardFile> CardPullHook::wrap(std::unique_ptr<BoardFile> file) {
  if (after_ == 0 || file == nullptr) return file;
  return std::make_unique<CountedFile>(std::move(file), this);
}

void CardPullHook::wrote() {
  // Equality makes the rename happen once, with no retry if it fails.
  if (++writes_ == after_) std::rename(card_.c_str(), (card_ + ".pulled").c_str());
}

}  // namespace fr
