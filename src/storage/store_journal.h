// The journal of one store: the document's descriptor and the head state
// after the store, written to a fixed place in the zero part of the head
// area before the slot and the head state are written in place. A store cut
// short (a crash or a power loss between those writes) is completed at the
// next start-up from the journal, so the counters never count a document
// half or twice. A journal cut short fails its CRC and is ignored: the
// head area was not touched yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/doc_descriptor.h"
#include "storage/head_state.h"

namespace fr {

struct StoreJournal {
  static constexpr uint64_t kOffset = 16004096;
  static constexpr uint32_t kMagic = 0x4C4E524A;
  // Magic, the descriptor, the head state, CRC-32 of all before it.
  static constexpr size_t kSize = 4 + DocDescriptor::kSize + HeadState::kSize + 4;
  static_assert(kOffset >= HeadState::kOffset + HeadState::kSize &&
                kOffset + kSize <= ArchiveLayout::kBaseNumberOffset);

  DocDescriptor descriptor;
  HeadState state;

  std::string toBytes() const;
  // False for bytes that are not a whole journal (zeros, or one cut short).
  bool fromBytes(std::string_view bytes);
};

}  // namespace fr
