// The records that carry every command through the register: a request from
// the host, its answer, and a progress message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fr {

// A request: command code, transaction id and payload.
class CoreTransaction {
 public:
  CoreTransaction() = default;

  uint8_t command() const { return command_; }
  void setCommand(uint8_t c) { command_ = c; }
  uint32_t id() const { return id_; }
  void setId(uint32_t id) { id_ = id; }
  const std::string& payload() const { return payload_; }
  void setPayload(std::string p) { payload_ = std::move(p); }

  // The body bytes after the command byte: with at least 4 of them, the first
  // 4 (little-endian) are the id and the rest the payload; with fewer, id and
  // payload are left as they are.
  void parseBody(std::string_view rest);

  // Returns the id, deriving it first when it is 0: CRC-32 over the command,
  // the time now, the payload and two pseudo-random bytes. A derived 0 (which
  // the queue would refuse) is derived again with fresh random bytes.
  uint32_t assignId(int64_t now);

  void clear() { *this = CoreTransaction(); }

  bool operator==(const CoreTransaction&) const = default;

 private:
  uint8_t command_ = 0;
  uint32_t id_ = 0;
  std::string payload_;
};

// An answer: code (0 success, 255 empty; the low byte goes on the wire), the
// id of the transaction answered, and data.
class CoreApiResult {
 public:
  CoreApiResult() = default;
  explicit CoreApiResult(int32_t code) : code_(code) {}
  CoreApiResult(int32_t code, std::string data) : code_(code), data_(std::move(data)) {}

  int32_t code() const { return code_; }
  void setCode(int32_t c) { code_ = c; }
  uint32_t id() const { return id_; }
  void setId(uint32_t id) { id_ = id; }
  const std::string& data() const { return data_; }
  void setData(std::string d) { data_ = std::move(d); }

  // The id (4 bytes, little-endian) followed by the data. The code byte in
  // front is added by the frame writer.
  std::string serialize() const;

  bool operator==(const CoreApiResult&) const = default;

 private:
  int32_t code_ = 255;
  uint32_t id_ = 0;
  std::string data_;
};

// A progress message of a running command. Nothing sends one today; the
// queue can carry it.
class CoreApiNotification {
 public:
  uint32_t code() const { return code_; }
  void setCode(uint32_t c) { code_ = c; }
  uint32_t id() const { return id_; }
  void setId(uint32_t id) { id_ = id; }
  const std::string& data() const { return data_; }
  void setData(std::string d) { data_ = std::move(d); }

  bool operator==(const CoreApiNotification&) const = default;

 private:
  uint32_t code_ = 0;
  uint32_t id_ = 0;
  std::string data_;
};

}  // namespace fr
