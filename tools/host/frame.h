// Frames of the host line, in both directions: 0x04, LEN (uint16 LE), the
// body, and a CRC-16 (uint16 LE) over the two LEN bytes and the body.
// A request body is the command, the transaction id (uint32 LE) and the
// payload; an answer body is the answer code, the id and the data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fr::host {

// The register reads request bodies of at most 1024 bytes.
inline constexpr size_t kMaxRequestBody = 1024;
inline constexpr size_t kMaxRequestPayload = kMaxRequestBody - 5;
// An answer body carries at most 4096 bytes of id and data.
inline constexpr size_t kMaxAnswerBody = 1 + 4096;

struct Request {
  uint8_t command = 0;
  uint32_t id = 0;
  std::string payload;
};

struct Answer {
  uint8_t code = 0;
  uint32_t id = 0;
  std::string data;
  // False for the one-byte body the register sends when an answer does not
  // fit (code 11): it carries no id.
  bool hasId = true;
};

// 0x04, LEN, body, CRC.
std::string frameOf(std::string_view body);

// The frame of a request. The payload must not exceed kMaxRequestPayload.
std::string requestFrame(uint8_t command, uint32_t id, std::string_view payload);

// The frame of an answer, as the register writes it (for scripted registers
// in tests and for worked examples).
std::string answerFrame(uint8_t code, uint32_t id, std::string_view data);

// Splits an answer body; false for a body of 0 or 2 to 4 bytes.
bool parseAnswerBody(std::string_view body, Answer* out);

// Splits a request body; false when it is shorter than command and id.
bool parseRequestBody(std::string_view body, Request* out);

// Collects bytes from the line and cuts whole frames out of them. Bytes that
// do not begin a frame are given back as stray bytes; so is a start byte
// whose LEN is impossible or whose CRC is wrong, and the bytes after it are
// looked at again, so that a start byte in noise does not hide the real
// frame behind it.
class FrameAssembler {
 public:
  enum class Result { kIncomplete, kFrame, kStray };

  explicit FrameAssembler(size_t maxBody = kMaxAnswerBody) : maxBody_(maxBody) {}

  void append(std::string_view bytes) { buffer_.append(bytes); }
  void clear() { buffer_.clear(); }

  // kFrame: *out is one whole frame, start byte to CRC. kStray: *out holds
  // bytes that belong to no frame. Both are taken out of the buffer.
  // kIncomplete: what is buffered does not make a frame yet.
  Result next(std::string* out);

  // The body of a whole frame.
  static std::string_view bodyOf(std::string_view frame) {
    return frame.substr(3, frame.size() - 5);
  }

 private:
  size_t maxBody_;
  std::string buffer_;
};

}  // namespace fr::host
