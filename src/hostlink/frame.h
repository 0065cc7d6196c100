// The frame of the host line, the same in both directions:
//   0x04, LEN (2 bytes, little-endian), LEN body bytes, CRC-16 (2 bytes,
//   little-endian) over the two LEN bytes followed by the body.
// A request body is command, id (4 bytes) and payload; an answer body is the
// answer code's low byte, id and data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/transaction.h"

namespace fr {

inline constexpr uint8_t kFrameStart = 0x04;
// Sent by the host outside a frame: send the last answer again.
inline constexpr uint8_t kResendLastAnswer = 0x05;

// Longest request body the register accepts.
inline constexpr size_t kMaxRequestBody = 1024;
// Longest id plus data of an answer; a longer result is answered with the
// single code byte kAnswerTooLong.
inline constexpr size_t kMaxAnswerIdAndData = 4096;

// Answer codes of the link layer itself.
// No result for a forwarded command (the exchange loop's answer).
inline constexpr int kLinkNoResult = 8;
inline constexpr int kLinkBadCrc = 9;
inline constexpr int kLinkBadLength = 11;
inline constexpr int kAnswerTooLong = 11;
inline constexpr int kLinkNoStartByte = 12;
inline constexpr int kNoAnswerYet = 17;

// CRC of a frame: over the LEN field, then the body.
uint16_t frameCrc(std::string_view lengthField, std::string_view body);

// The whole frame around a body (the caller keeps the body within 65535).
std::string encodeFrame(std::string_view body);

// The answer body of a result: code low byte, id and data, or the single
// byte kAnswerTooLong when id and data exceed kMaxAnswerIdAndData.
std::string answerBody(const CoreApiResult& result);

}  // namespace fr
