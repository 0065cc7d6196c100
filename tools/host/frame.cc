/*
 * Builds frames for both directions and cuts them back out of a stream of bytes. The frame
 * builders put the body together and frameOf wraps it in length and checksum. In the other
 * direction, bytes gather in the assembler's buffer, and next is called repeatedly until it
 * reports kIncomplete. The body of a cut frame then goes to one of the parse functions.
 */
#include "tools/host/frame.h"

#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "tools/host/commands.h"

namespace fr::host {

std::string frameOf(std::string_view body) {
  std::string frame(1, static_cast<char>(kStartByte));
  putFixed16(&frame, static_cast<uint16_t>(body.size()));
  frame.append(body);
  // The start byte is left out of the checksum, so the sum begins at LEN.
  putFixed16(&frame, crc16(std::string_view(frame).substr(1)));
  return frame;
}

namespace {

// Both directions lay out their body alike: one byte (the command or the
// answer code), the id, then the payload or data.
std::string frameWithId(uint8_t first, uint32_t id, std::string_view rest) {
  std::string body(1, static_cast<char>(first));
  putFixed32(&body, id);
  body.append(rest);
  return frameOf(body);
}

}  // namespace

std::string requestFrame(uint8_t command, uint32_t id, std::string_view payload) {
  return frameWithId(command, id, payload);
}

std::string answerFrame(uint8_t code, uint32_t id, std::string_view data) {
  return frameWithId(code, id, data);
}

bool parseAnswerBody(std::string_view body, Answer* out) {
  if (body.size() == 1) {
    *out = Answer{byteAt(body, 0), 0, std::string(), false};
    return true;
  }
  if (body.size() < 5) return false;
  *out = Answer{byteAt(body, 0), loadU32(body, 1), std::string(body.substr(5)), true};
  return true;
}

bool parseRequestBody(std::string_view body, Request* out) {
  if (body.size() < 5) return false;
  *out = Request{byteAt(body, 0), loadU32(body, 1), std::string(body.substr(5))};
  return true;
}

FrameAssembler::Result FrameAssembler::next(std::string* out) {
  out->clear();
  if (buffer_.empty()) return Result::kIncomplete;
  if (byteAt(buffer_, 0) != kStartByte) {
    size_t start = buffer_.find(static_cast<char>(kStartByte));
    size_t n = start == std::string::npos ? buffer_.size() : start;
    *out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return Result::kStray;
  }
  if (buffer_.size() < 3) return Result::kIncomplete;
  size_t len = loadU16(buffer_, 1);
  // An impossible LEN must not be waited for, or noise could hold back the real frames behind it.
  bool possible = len > 0 && len <= maxBody_;
  // The 5 extra bytes are start, LEN and CRC: a body of 11 needs 16 bytes, with the CRC at offset
  // 14.
  if (possible && buffer_.size() < len + 5) return Result::kIncomplete;
  if (!possible ||
      crc16(std::string_view(buffer_).substr(1, len + 2)) != loadU16(buffer_, len + 3)) {
    *out = buffer_.substr(0, 1);
    buffer_.erase(0, 1);
    return Result::kStray;
  }
  *out = buffer_.substr(0, len + 5);
  buffer_.erase(0, len + 5);
  return Result::kFrame;
}

}  // namespace fr::host
