// The journal of one store: the document's descriptor and the head state
// before and after the store, written to a fixed place in the zero part of
// the head area before the slot and the head state are written in place,
// and zeroed again once the store is done or has failed.
//
// At the next start a journal still there tells of a store that did not
// end: when the head area holds the state after it, the store reached the
// archive and only what it does beside the archive may be missing; any
// other head state (untouched, torn, or a failed write) is put back to the
// state before it, so that a store answered with an error never comes back
// as a document. A journal cut short fails its CRC: the head area was not
// touched yet.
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
  static constexpr uint32_t kMagic = 0x324C524A;
  // Magic, the descriptor, the head state before and after, CRC-32 of all
  // before it.
  static constexpr size_t kSize = 4 + DocDescriptor::kSize + 2 * HeadState::kSize + 4;
  static_assert(kOffset >= HeadState::kOffset + HeadState::kSize &&
                kOffset + kSize <= ArchiveLayout::kBaseNumberOffset);

  DocDescriptor descriptor;
  HeadState before;
  HeadState after;

  std::string toBytes() const;
  // False for bytes that are not a whole journal (zeros, or one cut short).
  bool fromBytes(std::string_view bytes);
};

}  // namespace fr
