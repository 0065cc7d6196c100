// Where secrets sit in the bytes the tool shows: the cashier password of
// the cashier header, the password of a cashier record being written, and
// the device key the register reports. Traces and data dumps show "**" for
// each of those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fr::host {

struct ByteRange {
  size_t offset;
  size_t size;
};

std::vector<ByteRange> requestSecrets(uint8_t command, std::string_view payload);
std::vector<ByteRange> answerSecrets(uint8_t command, std::string_view data);

// hexText of the bytes with "**" in place of each byte inside the ranges.
std::string maskedHex(std::string_view bytes, const std::vector<ByteRange>& secrets);

}  // namespace fr::host
