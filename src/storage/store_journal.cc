/*
 * Packs a store's descriptor and two head states into one checksummed block, and unpacks it only
 * if size, magic and checksum all match.
 */
#include "storage/store_journal.h"

#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {

std::string StoreJournal::toBytes() const {
  std::string out;
  putFixed32(&out, kMagic);
  out += descriptor.toBytes();
  out += before.toBytes();
  out += after.toBytes();
  // The CRC is computed before its own four bytes are appended, so fromBytes leaves them out too.
  putFixed32(&out, crc32(out));
  return out;
}

bool StoreJournal::fromBytes(std::string_view bytes) {
  if (bytes.size() != kSize || loadU32(bytes, 0) != kMagic) return false;
  if (loadU32(bytes, kSize - 4) != crc32(bytes.substr(0, kSize - 4))) return false;
  constexpr size_t kStates = 4 + DocDescriptor::kSize;
  return descriptor.fromBytes(bytes.substr(4, DocDescriptor::kSize)) &&
         before.fromBytes(bytes.substr(kStates, HeadState::kSize)) &&
         after.fromBytes(bytes.substr(kStates + HeadState::kSize, HeadState::kSize));
}

}  // namespace fr
