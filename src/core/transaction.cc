/*
 * Decodes request bodies, gives an id to requests that lack one, and encodes answers with the id
 * in front.
 */
#include "core/transaction.h"

#include <cstdlib>

#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {

void CoreTransaction::parseBody(std::string_view rest) {
  if (rest.size() < 4) return;
  id_ = decodeFixed32(rest.data());
  payload_.assign(rest.substr(4));
}

uint32_t CoreTransaction::assignId(int64_t now) {
  // 0 means no id yet; once one is set the loop is skipped, so repeated calls return the same
  // value.
  while (id_ == 0) {
    std::string seed;
    putFixed8(&seed, command_);
    putFixed32(&seed, static_cast<uint32_t>(now));
    seed += payload_;
    putFixed8(&seed, static_cast<uint8_t>(std::rand() & 0xFF));
    putFixed8(&seed, static_cast<uint8_t>(std::rand() & 0xFF));
    id_ = crc32(seed);
  }
  return id_;
}

std::string CoreApiResult::serialize() const {
  std::string out;
  putFixed32(&out, id_);
  out += data_;
  return out;
}

}  // namespace fr
