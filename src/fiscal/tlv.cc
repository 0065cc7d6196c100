/*
 * Converts between elements and their wire bytes. Reading rests on nextElement, which checks the
 * length and hands out views into the caller's buffer; parseNext and children copy those views
 * into owned TlvTag values, while parse decodes a single element by itself. Writing fills value_
 * through the setters, and serialize puts the four header bytes in front; setChildren nests
 * elements by storing their serialised form as the value.
 */
#include "fiscal/tlv.h"

#include <algorithm>
#include <array>

#include "fiscal/bytes.h"

namespace fr {
namespace {

// Passes value through, so a getter can set *ok and choose in one expression; the bytes are read
// only once the size has matched.
bool report(bool* ok, bool value) {
  if (ok != nullptr) *ok = value;
  return value;
}

// The first n bytes of a value, zero-filled when it is shorter.
template <size_t n>
std::array<char, n> zeroFilled(std::string_view value) {
  std::array<char, n> bytes{};
  // copy stops at the end of the value, so a short one leaves the zeros in place and a long one is
  // cut to n bytes.
  value.copy(bytes.data(), n);
  return bytes;
}

}  // namespace

uint8_t TlvView::getU8(bool* ok) const {
  return report(ok, value.size() == 1) ? byteAt(value, 0) : 0;
}

uint16_t TlvView::getU16(bool* ok) const {
  return report(ok, value.size() == 2) ? loadU16(value, 0) : 0;
}

uint32_t TlvView::getU32(bool* ok) const {
  return report(ok, value.size() == 4) ? loadU32(value, 0) : 0;
}

uint32_t TlvView::getU32Wide(bool* ok) const {
  return report(ok, value.size() == 4 || value.size() == 8) ? loadU32(value, 0) : 0;
}

int64_t TlvView::getVln() const {
  return static_cast<int64_t>(decodeFixed64(zeroFilled<8>(value).data()));
}

Amount TlvView::getFvln() const {
  const std::array<char, 9> v = zeroFilled<9>(value);
  // Bytes 02 2C 01 give raw 300 with two fraction digits, that is 3.00; the divisor 1 stands only
  // until the next line replaces it.
  Amount a(1, static_cast<int64_t>(decodeFixed64(v.data() + 1)));
  a.setFractionDigits(static_cast<uint8_t>(v[0]));
  return a;
}

bool nextElement(std::string_view* buffer, TlvView* out) {
  *out = TlvView();
  if (buffer->size() < 4) return false;
  const size_t length = decodeFixed16(buffer->data() + 2);
  if (buffer->size() < length + 4) return false;
  out->tag = decodeFixed16(buffer->data());
  out->value = buffer->substr(4, length);
  // Only the view moves on, so out->value still points into the same storage and is valid as long
  // as that is.
  buffer->remove_prefix(length + 4);
  return true;
}

void TlvTag::setU8(uint8_t v) {
  value_.assign(1, static_cast<char>(v));
}

void TlvTag::setU16(uint16_t v) {
  value_.clear();
  putFixed16(&value_, v);
}

void TlvTag::setU32(uint32_t v) {
  value_.clear();
  putFixed32(&value_, v);
}

void TlvTag::setVln(int64_t v) {
  value_ = encodeVln(v);
}

void TlvTag::setFvln(const Amount& a) {
  value_.assign(1, static_cast<char>(a.fractionDigits()));
  value_ += encodeVln(a.raw());
}

void TlvTag::setBytes(std::string_view bytes) {
  value_.assign(bytes);
}

void TlvTag::setChildren(const std::vector<TlvTag>& children) {
  value_ = serializeAll(children);
}

std::string TlvTag::serialize() const {
  if (!isValid()) return std::string();
  std::string out;
  out.reserve(4 + value_.size());
  putFixed16(&out, tag_);
  // isValid has capped the value below 65535 bytes, so the 16-bit length is not truncated.
  putFixed16(&out, length());
  out += value_;
  return out;
}

bool TlvTag::parse(std::string_view buffer) {
  *this = TlvTag();
  if (buffer.size() < 4) return false;
  tag_ = decodeFixed16(buffer.data());
  size_t length = decodeFixed16(buffer.data() + 2);
  if (length + 4 != buffer.size()) return false;
  value_.assign(buffer.substr(4));
  return true;
}

bool TlvTag::parseNext(std::string_view* buffer) {
  TlvView element;
  const bool ok = nextElement(buffer, &element);
  tag_ = element.tag;
  value_.assign(element.value);
  return ok;
}

std::vector<TlvTag> TlvTag::children(bool* ok) const {
  std::vector<TlvTag> result;
  // Most children are a few bytes; room for them saves regrowing the list
  // (counter records hold dozens).
  if (isValid()) result.reserve(std::min<size_t>(value_.size() / 8 + 1, 64));
  const bool usedUp = forEachChild(view(), [&](const TlvView& child) {
    result.emplace_back(child.tag, std::string(child.value));
  });
  report(ok, usedUp && !result.empty());
  return result;
}

std::map<uint16_t, TlvTag> TlvTag::childMap(bool* ok) const {
  std::map<uint16_t, TlvTag> map;
  for (auto& child : children(ok)) map.emplace(child.tag(), std::move(child));
  return map;
}

const TlvTag& childOf(const TlvMap& map, uint16_t tag) {
  // Static, so that the returned reference outlives the call.
  static const TlvTag kEmpty;
  auto it = map.find(tag);
  return it == map.end() ? kEmpty : it->second;
}

// 300 becomes 2C 01, and 0 a single 00. A negative number has its top bit set, so nothing is
// dropped and it takes all eight bytes.
std::string encodeVln(int64_t v) {
  std::string out;
  putFixed64(&out, static_cast<uint64_t>(v));
  while (out.size() > 1 && out.back() == '\0') out.pop_back();
  return out;
}

std::string serializeAll(const std::vector<TlvTag>& elements) {
  std::string out;
  for (const auto& e : elements) out += e.serialize();
  return out;
}

}  // namespace fr
