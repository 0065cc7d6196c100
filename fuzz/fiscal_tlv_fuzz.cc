// TLV parsing and splitting of arbitrary bytes: parse, parseNext, children,
// childMap and the typed getters. A parsed element serialises back to the
// bytes it came from; children are exactly the elements that tile the
// parent's value, never bytes beyond it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/bytes.h"
#include "fiscal/tlv.h"
#include "fuzz/support/fuzz_check.h"

namespace fr {
namespace {

// The wire form of an element as the bytes it was parsed from, written here
// independently of serialize (which drops invalid elements).
std::string wireForm(const TlvTag& e) {
  std::string bytes;
  putFixed16(&bytes, e.tag());
  putFixed16(&bytes, e.length());
  return bytes + e.value();
}

// Each getter fails exactly on a length it does not take, and then gives 0.
void checkGetters(const TlvTag& e) {
  const size_t n = e.value().size();
  bool ok = true;
  uint8_t u8 = e.getU8(&ok);
  FUZZ_CHECK(ok == (n == 1) && (ok || u8 == 0));
  uint16_t u16 = e.getU16(&ok);
  FUZZ_CHECK(ok == (n == 2) && (ok || u16 == 0));
  uint32_t u32 = e.getU32(&ok);
  FUZZ_CHECK(ok == (n == 4) && (ok || u32 == 0));
  uint32_t wide = e.getU32Wide(&ok);
  FUZZ_CHECK(ok == (n == 4 || n == 8) && (ok || wide == 0));
  if (ok) FUZZ_CHECK(wide == loadU32(e.value(), 0));
  int64_t vln = e.getVln();
  if (n >= 8) FUZZ_CHECK(static_cast<uint64_t>(vln) == loadU64(e.value(), 0));
  TlvTag reencoded;
  reencoded.setVln(vln);
  FUZZ_CHECK(reencoded.getVln() == vln);
  Amount a = e.getFvln();
  (void)a.toText();
  (void)a.rescaled(100);
}

// The elements that tile a value from its start, by parseNext alone, and
// whether they use it up.
std::vector<TlvTag> walk(std::string_view rest, bool* usedUp) {
  std::vector<TlvTag> elements;
  TlvTag e;
  while (!rest.empty()) {
    std::string_view before = rest;
    if (!e.parseNext(&rest)) {
      // A failed parse leaves the buffer and clears the element.
      FUZZ_CHECK(rest == before);
      FUZZ_CHECK(e.tag() == 0 && e.value().empty());
      break;
    }
    const size_t taken = before.size() - rest.size();
    FUZZ_CHECK(taken == 4 + e.value().size());
    FUZZ_CHECK(before.substr(0, taken) == wireForm(e));
    elements.push_back(e);
  }
  *usedUp = rest.empty();
  return elements;
}

void checkParse(std::string_view input) {
  TlvTag e;
  if (!e.parse(input)) {
    FUZZ_CHECK(e.value().empty());
    return;
  }
  FUZZ_CHECK(wireForm(e) == input);
  FUZZ_CHECK(e.serialize() == (e.isValid() ? std::string(input) : std::string()));
  checkGetters(e);
}

void checkChildren(std::string_view input) {
  TlvTag parent(0x2C24, std::string(input));
  if (!parent.isValid()) return;
  bool usedUp = false;
  std::vector<TlvTag> expected;
  for (TlvTag& e : walk(input, &usedUp)) {
    if (e.tag() != 0) expected.push_back(std::move(e));
  }

  bool ok = false;
  std::vector<TlvTag> children = parent.children(&ok);
  FUZZ_CHECK(children == expected);
  FUZZ_CHECK(ok == (usedUp && !expected.empty()));

  bool mapOk = false;
  TlvMap map = parent.childMap(&mapOk);
  FUZZ_CHECK(mapOk == ok);
  std::map<uint16_t, const TlvTag*> first;
  for (const TlvTag& c : expected) first.emplace(c.tag(), &c);
  FUZZ_CHECK(map.size() == first.size());
  for (const auto& [tag, c] : first) FUZZ_CHECK(childOf(map, tag) == *c);

  // Building the parent again from its children gives the value without
  // the stray bytes and the children of tag 0.
  TlvTag rebuilt;
  rebuilt.setChildren(parent.tag(), children);
  FUZZ_CHECK(rebuilt.value() == serializeAll(expected));
  if (ok && expected.size() == walk(input, &usedUp).size()) FUZZ_CHECK(rebuilt == parent);
  for (const TlvTag& c : children) checkGetters(c);
}

}  // namespace
}  // namespace fr

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fr::checkParse(input);
  fr::checkChildren(input);
  return 0;
}
