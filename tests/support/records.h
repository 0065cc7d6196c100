// Requests and results built in one expression, for tests of the queue, the
// core and the host link, and requests framed as the host sends them.
#pragma once

#include <cstdint>
#include <string>

#include "core/transaction.h"
#include "fiscal/bytes.h"
#include "hostlink/frame.h"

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

// The whole frame of a request: command, id (little-endian) and payload.
inline std::string requestFrame(uint8_t command, uint32_t id, const std::string& payload = "") {
  std::string body;
  putFixed8(&body, command);
  putFixed32(&body, id);
  return encodeFrame(body + payload);
}

}  // namespace fr::test
