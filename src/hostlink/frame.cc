/*
 * Turns a result into line bytes: answerBody lays out the body, encodeFrame wraps it with length
 * and CRC.
 */
#include "hostlink/frame.h"

#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {

uint16_t frameCrc(std::string_view lengthField, std::string_view body) {
  // Continuing the first CRC over the body avoids joining the two pieces.
  return crc16Update(crc16(lengthField), body);
}

std::string encodeFrame(std::string_view body) {
  std::string lengthField;
  putFixed16(&lengthField, static_cast<uint16_t>(body.size()));
  std::string frame;
  frame.reserve(body.size() + 5);
  putFixed8(&frame, kFrameStart);
  frame += lengthField;
  frame += body;
  putFixed16(&frame, frameCrc(lengthField, body));
  return frame;
}

std::string answerBody(const CoreApiResult& result) {
  std::string idAndData = result.serialize();
  std::string body;
  // Within this limit the body is at most 4097 bytes, so encodeFrame's 16-bit LEN holds its size.
  if (idAndData.size() > kMaxAnswerIdAndData) {
    putFixed8(&body, kAnswerTooLong);
    return body;
  }
  putFixed8(&body, static_cast<uint8_t>(result.code() & 0xFF));
  body += idAndData;
  return body;
}

}  // namespace fr
