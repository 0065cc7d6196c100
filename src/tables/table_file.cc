#include "tables/table_file.h"

#include <algorithm>

#include "fiscal/bytes.h"

namespace fr {
namespace {

// Entry numbers start at 1: with 128-byte records entry 3 begins at 256. The number is not checked
// here, and 0 would wrap to a huge offset, so callers pass 1..20.
uint64_t recordOffset(size_t recordSize, int n) {
  return static_cast<uint64_t>(n - 1) * recordSize;
}

}  // namespace

void storeNameField(std::string* record, size_t offset, std::string_view name, size_t maxBytes) {
  name.copy(record->data() + offset, std::min(name.size(), maxBytes));
}

std::string numberedRecords(size_t recordSize) {
  std::string content(recordSize * kTableEntries, '\0');
  for (int n = 1; n <= kTableEntries; ++n) {
    storeU8(&content, recordOffset(recordSize, n), static_cast<uint8_t>(n));
  }
  return content;
}

bool createTableFile(Board& board, const std::string& path, std::string_view content) {
  auto file = board.open(path, FileMode::kCreate);
  if (!file) return false;
  if (file->write(0, content) && file->flush() && file->sync()) return true;
  // The handle is closed before the file it refers to is removed.
  file.reset();
  board.remove(path);
  return false;
}

// Reads never need write access: a read-only memory still gives its tables.
bool readTableRecord(Board& board, const std::string& path, size_t recordSize, int n,
                     std::string* out) {
  auto file = board.open(path, FileMode::kRead);
  if (!file) return false;
  return file->read(recordOffset(recordSize, n), recordSize, out) && out->size() == recordSize;
}

bool readTableFile(Board& board, const std::string& path, size_t recordSize, std::string* out) {
  auto file = board.open(path, FileMode::kRead);
  return file && file->read(0, recordSize * kTableEntries, out);
}

bool writeTableRecord(Board& board, const std::string& path, int n, std::string_view record) {
  auto file = board.open(path, FileMode::kUpdate);
  if (!file) return false;
  return file->write(recordOffset(record.size(), n), record) && file->flush() && file->sync();
}

bool tableFileComplete(Board& board, const std::string& path, size_t recordSize) {
  uint64_t size = 0;
  auto file = board.open(path, FileMode::kRead);
  // Only a lower bound: a file longer than the table still counts as complete.
  return file && file->size(&size) && size >= recordSize * kTableEntries;
}

}  // namespace fr
