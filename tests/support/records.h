// Requests and results built in one expression, for tests of the queue, the
// core and the host link.
#pragma once

#include <cstdint>
#include <string>

#include "core/transaction.h"

namespace fr::test {

inline CoreTransaction transaction(uint8_t command, uint32_t id, std::string payload = "") {
  CoreTransaction t;
  t.setCommand(command);
  t.setId(id);
  t.setPayload(std::move(payload));
  return t;
}

inline CoreApiResult resultFor(uint32_t id, int32_t code, std::string data = "") {
  CoreApiResult r(code, std::move(data));
  r.setId(id);
  return r;
}

}  // namespace fr::test
