#include "sim/sim_board.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace fr {
namespace {

int64_t machineNow() {
  return static_cast<int64_t>(std::time(nullptr));
}

constexpr uint64_t kDefaultCardCapacity = 1073741824;

// DIR/card.size when it holds a decimal number, else the default.
uint64_t cardCapacity(const std::string& path) {
  std::ifstream in(path);
  unsigned long long capacity = 0;
  if (in >> capacity) return static_cast<uint64_t>(capacity);
  return kDefaultCardCapacity;
}

// Bytes of the regular files under dir; false when it cannot be walked.
bool bytesUnder(const std::string& dir, uint64_t* total) {
  namespace fs = std::filesystem;
  std::error_code ec;
  *total = 0;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    uint64_t size = it->file_size(ec);
    if (!ec) *total += size;
  }
  return !ec;
}

}  // namespace

SimBoard::SimBoard(std::string dir) : dir_(std::move(dir)) {
  if (dir_.empty() || dir_.back() != '/') dir_ += '/';
  paths_.identityMemory = dir_ + "eeprom";
  paths_.cardDevice = dir_ + "card";
  paths_.mountPoint = dir_ + "card/";
  paths_.nvDir = dir_ + "nv/";
}

int64_t SimBoard::now() {
  std::ifstream in(dir_ + "clock");
  long long offset = 0;
  if (in) in >> offset;
  // With 3600 in DIR/clock the result is one hour ahead of the machine; a missing file or one
  // without a number leaves the offset 0.
  return machineNow() + static_cast<int64_t>(offset);
}

void SimBoard::setClock(int64_t t) {
  std::string path = dir_ + "clock";
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << (t - machineNow()) << "\n";
  }
  // The stream is closed by now, so its buffer is written out before the new file takes the old
  // one's place.
  std::rename(tmp.c_str(), path.c_str());
}

int SimBoard::runShell(const std::string& command) {
  // Commands that could set the machine's own clock are not run and report status 1; the match is
  // a plain substring search.
  if (command.find("date ") != std::string::npos || command.find("hwclock") != std::string::npos) {
    return 1;
  }
  return std::system(command.c_str());
}

void SimBoard::runMountCommand() {
  // A card once mounted is kept, so a repeated call changes nothing.
  if (card_ != nullptr || !cardPresent()) return;
  auto card = std::make_shared<const SimCard>(paths_.mountPoint);
  if (card->mounted()) card_ = std::move(card);
}

bool SimBoard::onCard(const std::string& path) const {
  // The mount point ends in a slash, so DIR/card.size does not count as on the card.
  return card_ != nullptr && path.starts_with(paths_.mountPoint);
}

bool SimBoard::onPulledCard(const std::string& path) const {
  return onCard(path) && !card_->inPlace();
}

std::unique_ptr<BoardFile> SimBoard::open(const std::string& path, FileMode mode) {
  if (!onCard(path)) return PosixBoard::open(path, mode);
  if (!card_->inPlace()) return nullptr;
  std::unique_ptr<BoardFile> file = PosixBoard::open(path, mode);
  // The card's own check runs after the hook's: a write after which the
  // hook pulled the card is reported failed.
  if (pullHook_ != nullptr) file = pullHook_->wrap(std::move(file));
  return SimCard::wrap(card_, std::move(file));
}

bool SimBoard::exists(const std::string& path) {
  return !onPulledCard(path) && PosixBoard::exists(path);
}

bool SimBoard::remove(const std::string& path) {
  return !onPulledCard(path) && PosixBoard::remove(path);
}

bool SimBoard::syncDirectory(const std::string& dir) {
  return !onPulledCard(dir) && PosixBoard::syncDirectory(dir);
}

uint64_t SimBoard::cardAvailableBytes() {
  if (onPulledCard(paths_.mountPoint)) return 0;
  uint64_t used = 0;
  if (!bytesUnder(paths_.mountPoint, &used)) return 0;
  uint64_t capacity = cardCapacity(dir_ + "card.size");
  // Unsigned subtraction would wrap: with a capacity of 100 and 120 bytes used, the answer is 0.
  return used < capacity ? capacity - used : 0;
}

}  // namespace fr
