/*
 * Keeps the section names in an array in memory, guarded by a mutex, with a file of fixed-size
 * records behind it. initSectionTable must run first, as getSection and writeSection return false
 * while the array is absent. Reads are answered from the array alone, and a write changes it only
 * after the file has taken the record.
 */
#include "tables/section.h"

#include <array>
#include <mutex>
#include <optional>

#include "fiscal/bytes.h"
#include "tables/table_file.h"
#include "tables/table_state.h"

namespace fr {
namespace {

// "ОТДЕЛ" in CP866: the item-line text of a section without a name.
constexpr char kSectionWord[] = "\x8E\x92\x84\x85\x8B";

// Entry i is section i + 1; absent until the first init.
using SectionTable = TableState<std::optional<std::array<Section, kTableEntries>>>;

SectionTable& table() {
  static SectionTable t("SECTIONS");
  return t;
}

std::array<Section, kTableEntries> unnamedSections() {
  std::array<Section, kTableEntries> entries;
  for (int i = 0; i < kTableEntries; ++i) entries[i].number = static_cast<uint8_t>(i + 1);
  return entries;
}

}  // namespace

bool Section::isValid() const {
  return isTableEntryNumber(number);
}

void Section::setName(std::string_view text) {
  // Records and stored elements both set the name through here, so the same length limit holds for
  // either source.
  name = fieldText(text.substr(0, kMaxName));
}

std::string Section::toRecord() const {
  std::string record(kRecordSize, '\0');
  storeU8(&record, 0, number);
  storeNameField(&record, 1, name, kMaxName);
  return record;
}

bool Section::fromRecord(std::string_view bytes) {
  if (bytes.size() != kRecordSize) return false;
  number = byteAt(bytes, 0);
  setName(bytes.substr(1));
  return isValid();
}

TlvTag Section::toTlv() const {
  // A number out of range gives a default-constructed tag instead of a section element.
  if (!isValid()) return TlvTag();
  std::vector<TlvTag> children;
  children.emplace_back().setU8(kTagNumber, number);
  if (!name.empty()) {
    children.emplace_back().setBytes(kTagName, std::string_view(name).substr(0, kMaxName));
  }
  TlvTag element;
  element.setChildren(kTagSection, children);
  return element;
}

bool Section::fromTlv(const TlvTag& element) {
  if (element.tag() != kTagSection) return false;
  TlvMap children = element.childMap();
  // An element without children changes nothing, and the result then depends on the number the
  // entry already had. With children but no number among them, the number reads as 0 and the
  // result is false.
  if (!children.empty()) {
    number = childOf(children, kTagNumber).getU8();
    setName(childOf(children, kTagName).value());
  }
  return isValid();
}

std::string Section::lineText() const {
  if (!name.empty()) return name;
  // Section 3 without a name gives the word, a TAB and "3". When an item line is shared with the
  // code, addTwoColumns turns that TAB into a space.
  return std::string(kSectionWord) + "\t" + std::to_string(number);
}

bool initSectionTable(Board& board) {
  SectionTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.board = &board;
  // The array must exist before the load, because loadEntry dereferences it. Entries for which no
  // record is delivered stay numbered and unnamed.
  t.memory = unnamedSections();
  auto loadEntry = [&t](size_t j, std::string_view record) {
    Section& entry = (*t.memory)[j];
    // The position decides the number, whatever the record's first byte says.
    entry.fromRecord(record);
    entry.number = static_cast<uint8_t>(j + 1);
  };
  return loadTableFile(board, t.path(), Section::kRecordSize, loadEntry);
}

bool getSection(int n, Section* out) {
  if (!isTableEntryNumber(n)) return false;
  SectionTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.memory) return false;
  *out = (*t.memory)[n - 1];
  out->number = static_cast<uint8_t>(n);
  return true;
}

bool writeSection(const Section& entry) {
  // The check also protects the array access below, where number - 1 is the index.
  if (!entry.isValid()) return false;
  SectionTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.board == nullptr || !t.memory) return false;
  // The same bytes go to the file and back into the array, so memory holds the name as the record
  // keeps it, including any cut.
  std::string record = entry.toRecord();
  if (!writeTableRecord(*t.board, t.path(), entry.number, record)) return false;
  (*t.memory)[entry.number - 1].fromRecord(record);
  return true;
}

void resetSectionTable() {
  table().reset();
}

}  // namespace fr
