/*
 * Keeps the rounding mode and the printer settings in two small files at paths given by the board.
 * SettingsStore reads the rounding mode on the first get after bind and then answers from its
 * cache under the mutex, while printer settings are read from their file on each request. Without
 * a bound board, reads give defaults or the cached value and save fails.
 */
#include "config/settings.h"

#include "fiscal/bytes.h"

namespace fr {
namespace {

constexpr char kFrSettingsFile[] = "FR_SETTINGS";
constexpr char kPrinterSettingsFile[] = "PRINTER_SETTINGS";

// Writes bytes at offset 0 of the file, created when missing, and makes them
// durable.
bool writeWhole(Board& board, const std::string& path, const std::string& bytes) {
  // The file is not truncated, which suits records of constant length: 1 byte for the rounding
  // mode and 5 for the printer.
  auto file = board.open(path, FileMode::kOpenOrCreate);
  if (!file) return false;
  return file->write(0, bytes) && file->flush() && file->sync();
}

}  // namespace

std::string FrSettings::valueById(uint8_t id) const {
  if (id != 1) return std::string();
  return std::string(1, static_cast<char>(roundingMode));
}

bool FrSettings::setById(uint8_t id, std::string_view value) {
  if (id != 1 || value.empty()) return false;
  // Only the first byte is used, and its value is not checked against a range.
  roundingMode = byteAt(value, 0);
  return true;
}

void SettingsStore::bind(Board* board) {
  std::lock_guard<std::mutex> lock(mutex_);
  board_ = board;
  // A value cached from an earlier board must not answer for the new one.
  cache_.reset();
  setRoundingModeSource(this);
}

std::string SettingsStore::pathLocked() const {
  // Callers hold mutex_ and have already checked that board_ is not null.
  return board_->nvPath(kFrSettingsFile);
}

bool SettingsStore::loadLocked(FrSettings* record) {
  if (board_ == nullptr) return false;
  auto file = board_->open(pathLocked(), FileMode::kRead);
  std::string byte;
  // An empty file can be read without error, so the size is checked too. On failure the record
  // keeps what the caller put in it.
  if (!file || !file->read(0, 1, &byte) || byte.size() != 1) return false;
  record->roundingMode = byteAt(byte, 0);
  return true;
}

FrSettings SettingsStore::get() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cache_) {
    FrSettings record;
    // The result is ignored on purpose: after a failed read the default is cached, and later calls
    // do not try the file again until reload or bind.
    loadLocked(&record);
    cache_ = record;
  }
  return *cache_;
}

FrSettings SettingsStore::reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starting from the cached record means a failed read keeps the last known value instead of
  // going back to the default.
  FrSettings record = cache_.value_or(FrSettings());
  loadLocked(&record);
  cache_ = record;
  return record;
}

bool SettingsStore::save(const FrSettings& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (board_ == nullptr) return false;
  if (!writeWhole(*board_, pathLocked(), std::string(1, static_cast<char>(record.roundingMode)))) {
    return false;
  }
  // The cache changes only after the file was synced. After a failed save get still gives the old
  // value, though the file may already hold the new one.
  cache_ = record;
  return true;
}

PrinterSettings SettingsStore::printerSettings() {
  Board* board = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the pointer is taken under the lock, so reading the file does not hold up other
    // callers; the board must outlive this call.
    board = board_;
  }
  return board == nullptr ? PrinterSettings() : PrinterSettings::load(*board);
}

void SettingsStore::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  board_ = nullptr;
  cache_.reset();
  setRoundingModeSource(nullptr);
}

SettingsStore& settingsStore() {
  static SettingsStore store;
  return store;
}

PrinterSettings PrinterSettings::load(Board& board) {
  PrinterSettings settings;
  auto file = board.open(board.nvPath(kPrinterSettingsFile), FileMode::kRead);
  std::string bytes;
  if (!file || !file->read(0, 5, &bytes) || bytes.empty()) return settings;
  settings.paperWidth = byteAt(bytes, 0);
  // A file of 1 to 4 bytes still supplies the paper width from its first byte, and the flags keep
  // their default.
  if (bytes.size() == 5) settings.flags = loadU32(bytes, 1);
  return settings;
}

bool PrinterSettings::save(Board& board) const {
  std::string bytes;
  putFixed8(&bytes, paperWidth);
  putFixed32(&bytes, flags);
  return writeWhole(board, board.nvPath(kPrinterSettingsFile), bytes);
}

std::string PrinterSettings::valueById(uint8_t id) const {
  std::string out;
  if (id == 1) putFixed8(&out, paperWidth);
  if (id == 2) putFixed32(&out, flags);
  return out;
}

bool PrinterSettings::setById(uint8_t id, std::string_view value) {
  if (id == 1 && !value.empty()) {
    paperWidth = byteAt(value, 0);
    return true;
  }
  // decodeFixed32 gets a bare pointer without a length, so the four bytes must be ensured here;
  // further bytes are ignored.
  if (id == 2 && value.size() >= 4) {
    flags = decodeFixed32(value.data());
    return true;
  }
  return false;
}

}  // namespace fr
