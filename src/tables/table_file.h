// The file of a reference table: fixed-size records, the record of entry n
// at byte offset (n - 1) x record size. Shared by the cashier, discount and
// section tables, each of which calls these under its own table lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "board/board.h"

namespace fr {

// Entries of every reference table are numbered 1..20.
constexpr int kTableEntries = 20;

inline bool isTableEntryNumber(int n) {
  return n >= 1 && n <= kTableEntries;
}

// Copies the first at most maxBytes bytes of name into *record at offset;
// the caller's record is NUL-filled and long enough.
void storeNameField(std::string* record, size_t offset, std::string_view name, size_t maxBytes);

// A fresh table's content: kTableEntries records of recordSize bytes, each
// holding only its entry number in byte 0.
std::string numberedRecords(size_t recordSize);

// Creates (truncating) the file with content and makes it durable. A file
// left incomplete by a failed write is removed, so that the next start
// creates it again instead of keeping a torn table for good.
bool createTableFile(Board& board, const std::string& path, std::string_view content);

// The file exists and holds all kTableEntries records (a shorter one may be
// a creation that a power loss cut short).
bool tableFileComplete(Board& board, const std::string& path, size_t recordSize);

// Record n read whole from the file opened for reading; false when the file
// cannot be opened or holds less than the whole record.
bool readTableRecord(Board& board, const std::string& path, size_t recordSize, int n,
                     std::string* out);

// The whole file (up to kTableEntries records) opened for reading; false
// when it cannot be opened or read. *out may hold fewer bytes than asked for.
bool readTableFile(Board& board, const std::string& path, size_t recordSize, std::string* out);

// The start-up load of a table that keeps its entries in memory: a missing
// file is created with numberedRecords; otherwise visit(j, record) is called
// for each whole record the file holds, j counting from 0. False when the
// file could not be created or read, or holds fewer than kTableEntries
// records.
template <class Visit>
bool loadTableFile(Board& board, const std::string& path, size_t recordSize, Visit visit) {
  if (!board.exists(path)) return createTableFile(board, path, numberedRecords(recordSize));
  std::string content;
  if (!readTableFile(board, path, recordSize, &content)) return false;
  for (size_t j = 0; (j + 1) * recordSize <= content.size(); ++j) {
    visit(j, std::string_view(content).substr(j * recordSize, recordSize));
  }
  return content.size() == recordSize * kTableEntries;
}

// Writes record n into the file opened for update and makes it durable;
// true when the whole record was written.
bool writeTableRecord(Board& board, const std::string& path, int n, std::string_view record);

}  // namespace fr
