// The section table: the 20 sections (departments) a receipt item belongs
// to, each with a name printed on the item line. The file SECTIONS of the
// non-volatile directory is the lasting state; a table of 20 entries in
// memory is what receipts and reports consult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/board.h"
#include "fiscal/tlv.h"

namespace fr {

struct Section {
  static constexpr size_t kRecordSize = 128;
  static constexpr size_t kMaxName = 126;
  static constexpr uint16_t kTagSection = 11300;  // structured
  static constexpr uint16_t kTagNumber = 11301;   // byte
  static constexpr uint16_t kTagName = 11302;     // text, only when there is a name

  uint8_t number = 0;
  std::string name;  // CP866, at most kMaxName bytes; may be empty

  bool isValid() const;
  // Keeps the text up to its first NUL, at most kMaxName bytes.
  void setName(std::string_view text);

  // Layout: number (1), name NUL-filled (127; the last byte always NUL).
  std::string toRecord() const;
  // False unless bytes is one whole record; then true when the number is in
  // 1..20.
  bool fromRecord(std::string_view bytes);

  // Element 11300 with the number and the name; an empty element (tag 0) for
  // an entry that is not valid.
  TlvTag toTlv() const;
  // Only element 11300. When it holds children the entry is replaced by the
  // number and name they give; true when the number is then in 1..20.
  bool fromTlv(const TlvTag& element);

  // The section as printed on an item line (CP866): its name, or "ОТДЕЛ",
  // a tab and the number.
  std::string lineText() const;

  bool operator==(const Section&) const = default;
};

// Binds the table to board and fills the in-memory table: from the file, or,
// when it does not exist, by creating it with every name empty. False when
// the file could not be created or read in full.
bool initSectionTable(Board& board);

// A copy of section n; false for n outside 1..20 or before initSectionTable.
bool getSection(int n, Section* out);

// Writes the entry's record and flushes; true when the whole record was
// written, and only then does the in-memory entry change.
bool writeSection(const Section& entry);

// Unbinds the table and drops the in-memory entries (tests).
void resetSectionTable();

}  // namespace fr
