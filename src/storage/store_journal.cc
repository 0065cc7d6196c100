#include "storage/store_journal.h"

#include <vector>

#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {
namespace {

struct Run {
  size_t at;  // from the head state's start
  size_t n;
};

// The stretches in which a and b differ, with short gaps joined.
std::vector<Run> runsOf(const std::string& a, const std::string& b) {
  std::vector<Run> runs;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!runs.empty() && i - (runs.back().at + runs.back().n) <= StoreJournal::kJoinedGap) {
      runs.back().n = i + 1 - runs.back().at;
    } else {
      runs.push_back({i, 1});
    }
  }
  return runs;
}

}  // namespace

bool StoreJournal::changed(uint64_t* offset, size_t* n) const {
  const std::vector<Run> runs = runsOf(before.toBytes(), after.toBytes());
  if (runs.empty()) return false;
  *offset = HeadState::kOffset + runs.front().at;
  *n = runs.back().at + runs.back().n - runs.front().at;
  return true;
}

std::string StoreJournal::toBytes() const {
  const std::string& b = before.toBytes();
  const std::string& a = after.toBytes();
  const std::vector<Run> runs = runsOf(b, a);
  std::string out;
  putFixed32(&out, kMagic);
  putFixed16(&out, 0);  // the length, once known
  putFixed16(&out, static_cast<uint16_t>(runs.size()));
  for (const Run& r : runs) {
    putFixed16(&out, static_cast<uint16_t>(r.at));
    putFixed16(&out, static_cast<uint16_t>(r.n));
    out.append(b, r.at, r.n);
    out.append(a, r.at, r.n);
  }
  encodeFixed16(&out[4], static_cast<uint16_t>(out.size() + 4));
  putFixed32(&out, crc32(out));
  return out;
}

bool StoreJournal::fromBytes(std::string_view bytes, const HeadState& found) {
  if (bytes.size() < kHeaderSize + 4 || loadU32(bytes, 0) != kMagic) return false;
  const size_t length = loadU16(bytes, 4);
  if (length < kHeaderSize + 4 || length > kMaxSize || length > bytes.size()) return false;
  if (loadU32(bytes, length - 4) != crc32(bytes.substr(0, length - 4))) return false;
  std::string b = found.toBytes();
  std::string a = b;
  size_t at = kHeaderSize;
  const size_t end = length - 4;
  for (size_t runs = loadU16(bytes, 6); runs > 0; --runs) {
    if (end - at < kRunHeaderSize) return false;
    const size_t offset = loadU16(bytes, at);
    const size_t n = loadU16(bytes, at + 2);
    at += kRunHeaderSize;
    if (offset > HeadState::kSize || n > HeadState::kSize - offset || (end - at) / 2 < n) {
      return false;
    }
    b.replace(offset, n, bytes.substr(at, n));
    a.replace(offset, n, bytes.substr(at + n, n));
    at += 2 * n;
  }
  return at == end && before.fromBytes(b) && after.fromBytes(a);
}

}  // namespace fr
