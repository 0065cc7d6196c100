// Tag-length-value elements: the form of every piece of fiscal data the
// register keeps or exchanges. Wire form: tag (uint16 LE), length L (uint16
// LE), L value bytes; a structured element's value is a sequence of elements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/amount.h"

namespace fr {

// An element read in place: its tag and a view of its value inside the
// buffer it came from, for walks that keep nothing. The getters are those of
// TlvTag.
struct TlvView {
  uint16_t tag = 0;
  std::string_view value;

  bool isValid() const { return tag != 0 && value.size() < 0xFFFF; }
  uint8_t getU8(bool* ok = nullptr) const;
  uint16_t getU16(bool* ok = nullptr) const;
  uint32_t getU32(bool* ok = nullptr) const;
  uint32_t getU32Wide(bool* ok = nullptr) const;
  int64_t getVln() const;
  Amount getFvln() const;
};

// One element from the front of *buffer, whose bytes are then removed; on
// failure the buffer is unchanged and *out cleared.
bool nextElement(std::string_view* buffer, TlvView* out);

// Calls visit(const TlvView&) for each child of a container in order,
// skipping children with tag 0. True when the value was used up; on stray
// bytes the children before them have been visited and the result is false.
template <typename Visit>
bool forEachChild(const TlvView& container, Visit visit) {
  if (!container.isValid()) return false;
  std::string_view rest = container.value;
  TlvView child;
  while (!rest.empty()) {
    if (!nextElement(&rest, &child)) return false;
    if (child.isValid()) visit(child);
  }
  return true;
}

class TlvTag {
 public:
  TlvTag() = default;
  explicit TlvTag(uint16_t tag, std::string value = std::string())
      : tag_(tag), value_(std::move(value)) {}

  uint16_t tag() const { return tag_; }
  void setTag(uint16_t tag) { tag_ = tag; }
  const std::string& value() const { return value_; }
  uint16_t length() const { return static_cast<uint16_t>(value_.size()); }

  // Tag not 0 and fewer than 65535 value bytes. An invalid element
  // serialises to nothing and is dropped from every list built from it.
  bool isValid() const { return view().isValid(); }
  TlvView view() const { return TlvView{tag_, value_}; }

  // Fixed-width getters: the length must match exactly; on a mismatch they
  // give 0 and leave *ok false.
  uint8_t getU8(bool* ok = nullptr) const { return view().getU8(ok); }
  uint16_t getU16(bool* ok = nullptr) const { return view().getU16(ok); }
  uint32_t getU32(bool* ok = nullptr) const { return view().getU32(ok); }
  // 4 bytes, or the low 32 bits of 8 bytes.
  uint32_t getU32Wide(bool* ok = nullptr) const { return view().getU32Wide(ok); }
  // The value zero-filled to 8 bytes, first 8 bytes as int64 LE; never fails.
  int64_t getVln() const { return view().getVln(); }
  // Fraction-digit byte and the raw value (zero-filled to 9 bytes); never fails.
  Amount getFvln() const { return view().getFvln(); }

  // Setters replace the whole value; each also comes with the tag.
  void setU8(uint8_t v);
  void setU16(uint16_t v);
  void setU32(uint32_t v);
  void setVln(int64_t v);
  void setFvln(const Amount& a);
  void setBytes(std::string_view bytes);
  void setChildren(const std::vector<TlvTag>& children);
  void setU8(uint16_t tag, uint8_t v) {
    tag_ = tag;
    setU8(v);
  }
  void setU16(uint16_t tag, uint16_t v) {
    tag_ = tag;
    setU16(v);
  }
  void setU32(uint16_t tag, uint32_t v) {
    tag_ = tag;
    setU32(v);
  }
  void setVln(uint16_t tag, int64_t v) {
    tag_ = tag;
    setVln(v);
  }
  void setFvln(uint16_t tag, const Amount& a) {
    tag_ = tag;
    setFvln(a);
  }
  void setBytes(uint16_t tag, std::string_view bytes) {
    tag_ = tag;
    setBytes(bytes);
  }
  void setChildren(uint16_t tag, const std::vector<TlvTag>& children) {
    tag_ = tag;
    setChildren(children);
  }

  // The wire form; empty for an invalid element.
  std::string serialize() const;

  // One element filling the whole buffer. Clears the element first; after a
  // length mismatch it holds the decoded tag and an empty value.
  bool parse(std::string_view buffer);

  // One element from the front of *buffer, whose bytes are then removed. On
  // failure the buffer is unchanged and the element cleared.
  bool parseNext(std::string_view* buffer);

  // The child elements in order of appearance. *ok is true when the value was
  // used up and held at least one child; on stray bytes the children before
  // them are returned with *ok false. Children with tag 0 are skipped.
  std::vector<TlvTag> children(bool* ok = nullptr) const;
  // The first child of each tag.
  std::map<uint16_t, TlvTag> childMap(bool* ok = nullptr) const;

  bool operator==(const TlvTag&) const = default;

 private:
  uint16_t tag_ = 0;
  std::string value_;
};

using TlvMap = std::map<uint16_t, TlvTag>;

// The child of that tag, or an empty element (tag 0) whose getters give 0.
const TlvTag& childOf(const TlvMap& map, uint16_t tag);

// VLN: a 64-bit integer little-endian with its most significant zero bytes
// dropped, at least one byte.
std::string encodeVln(int64_t v);

// Serialises each element and concatenates the valid ones.
std::string serializeAll(const std::vector<TlvTag>& elements);

}  // namespace fr
