// A short text the host adds to a receipt between its items, printed at once
// and stored with the receipt as the element 12118.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/tlv.h"

namespace fr {

struct ItemAttachment {
  static constexpr uint16_t kTag = 12118;       // structured
  static constexpr uint16_t kIndexTag = 12119;  // byte
  static constexpr uint16_t kTextTag = 12120;   // text
  static constexpr size_t kMaxText = 256;

  ItemAttachment() = default;
  // The text is cut to its first kMaxText bytes.
  ItemAttachment(int32_t index, std::string_view text);

  // Index set and text not empty; only such attachments are stored.
  bool isValid() const { return index >= 0 && !text.empty(); }

  // 12118 holding the index as a byte and the text.
  TlvTag toTlv() const;
  // Only element 12118; a missing index reads as 0, a missing text as empty.
  // True when the attachment is then valid.
  bool fromTlv(const TlvTag& element);

  // The printer bytes of the one line holding the text, without a cut.
  std::string print() const;

  bool operator==(const ItemAttachment&) const = default;

  // The number of items the receipt held when the text arrived; -1 unset.
  int32_t index = -1;
  std::string text;  // CP866, at most kMaxText bytes
};

}  // namespace fr
