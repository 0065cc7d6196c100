#include "fiscal/tlv.h"

#include <algorithm>

#include "fiscal/bytes.h"

namespace fr {
namespace {

bool report(bool* ok, bool value) {
  if (ok != nullptr) *ok = value;
  return value;
}

std::string zeroFilled(const std::string& value, size_t n) {
  std::string v = value.substr(0, n);
  v.resize(n, '\0');
  return v;
}

}  // namespace

uint8_t TlvTag::getU8(bool* ok) const {
  return report(ok, value_.size() == 1) ? byteAt(value_, 0) : 0;
}

uint16_t TlvTag::getU16(bool* ok) const {
  return report(ok, value_.size() == 2) ? loadU16(value_, 0) : 0;
}

uint32_t TlvTag::getU32(bool* ok) const {
  return report(ok, value_.size() == 4) ? loadU32(value_, 0) : 0;
}

uint32_t TlvTag::getU32Wide(bool* ok) const {
  return report(ok, value_.size() == 4 || value_.size() == 8) ? loadU32(value_, 0) : 0;
}

int64_t TlvTag::getVln() const {
  return static_cast<int64_t>(decodeFixed64(zeroFilled(value_, 8).data()));
}

Amount TlvTag::getFvln() const {
  std::string v = zeroFilled(value_, 9);
  Amount a(1, static_cast<int64_t>(decodeFixed64(v.data() + 1)));
  a.setFractionDigits(byteAt(v, 0));
  return a;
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
  *this = TlvTag();
  if (buffer->size() < 4) return false;
  size_t length = decodeFixed16(buffer->data() + 2);
  if (buffer->size() < length + 4) return false;
  tag_ = decodeFixed16(buffer->data());
  value_.assign(buffer->substr(4, length));
  buffer->remove_prefix(length + 4);
  return true;
}

std::vector<TlvTag> TlvTag::children(bool* ok) const {
  report(ok, false);
  std::vector<TlvTag> result;
  if (!isValid()) return result;
  // Most children are a few bytes; room for them saves regrowing the list
  // (counter records hold dozens).
  result.reserve(std::min<size_t>(value_.size() / 8 + 1, 64));
  std::string_view rest(value_);
  while (!rest.empty()) {
    TlvTag child;
    if (!child.parseNext(&rest)) return result;
    if (child.isValid()) result.push_back(std::move(child));
  }
  report(ok, !result.empty());
  return result;
}

std::map<uint16_t, TlvTag> TlvTag::childMap(bool* ok) const {
  std::map<uint16_t, TlvTag> map;
  for (auto& child : children(ok)) map.emplace(child.tag(), std::move(child));
  return map;
}

const TlvTag& childOf(const TlvMap& map, uint16_t tag) {
  static const TlvTag kEmpty;
  auto it = map.find(tag);
  return it == map.end() ? kEmpty : it->second;
}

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
