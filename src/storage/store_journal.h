// The journal of one store: the head state before and after the store, kept
// in memory, and on the card only as the bytes the store changes. Before the
// slot and the head state are written in place, a record of those bytes is
// written to a fixed place in the zero part of the head area; once the store
// is done or has failed, the bytes the record used are zeroed again.
//
// At the next start a record still there tells of a store that did not end:
// when the head area holds the state after it, the store reached the archive
// and only what it does beside the archive may be missing; any other head
// state (untouched, torn at any byte, or a failed write) is put back to the
// state before it, so that a store answered with an error never comes back
// as a document. A record cut short, at any of its sectors, fails its length
// or CRC: the head area was not touched yet.
//
// A store changes a few hundred bytes of the head state, so the record is
// small: for a receipt, one sector. Layout, little-endian, at kOffset:
//
//   0  4  magic 0x334C524A ("JRL3")
//   4  2  length of the whole record, CRC included
//   6  2  number of runs
//   8  …  the runs, in offset order: each the offset of its first byte from
//         the head state's start (uint16), its length n (uint16), the n
//         bytes before the store, then the n bytes after it
//   …  4  CRC-32 of every byte before it
//
// A run is a stretch of the head state in which the store changes bytes;
// stretches apart by a few unchanged bytes are one run. Bytes outside every
// run are the same before and after the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/doc_descriptor.h"
#include "storage/archive_layout.h"
#include "storage/head_state.h"

namespace fr {

struct StoreJournal {
  static constexpr uint64_t kOffset = 16004096;
  static constexpr uint32_t kMagic = 0x334C524A;
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kRunHeaderSize = 4;
  // Unchanged bytes up to this many between two changed ones are kept in
  // one run: a new run would cost more than their two copies.
  static constexpr size_t kJoinedGap = kRunHeaderSize / 2;
  // The longest record: runs of one changed byte, each after the shortest
  // gap that starts a new run.
  static constexpr size_t kMaxRuns = (HeadState::kSize + kJoinedGap + 1) / (kJoinedGap + 2);
  static constexpr size_t kMaxSize =
      kHeaderSize + kMaxRuns * kRunHeaderSize + 2 * HeadState::kSize + 4;
  static_assert(kOffset >= HeadState::kOffset + HeadState::kSize &&
                kOffset + kMaxSize <= ArchiveLayout::kBaseNumberOffset);
  static_assert(HeadState::kSize <= UINT16_MAX && kMaxSize <= UINT16_MAX);

  HeadState before;
  HeadState after;

  // The document of the store: the last document after it.
  DocDescriptor descriptor() const { return after.slot(ArchiveLayout::kLastDocumentOffset); }

  // Where before and after differ: the head state's bytes from *offset (an
  // absolute offset), *n of them; none (false) when they are equal. Writing
  // this stretch of either state in place makes the head area that state.
  bool changed(uint64_t* offset, size_t* n) const;

  // The record's bytes.
  std::string toBytes() const;
  // Reads a record from the bytes at kOffset (at least its length), with
  // found the head state the card holds: before and after are found with the
  // record's bytes of each put in. False for bytes that are not a whole
  // record (zeros, or one cut short).
  bool fromBytes(std::string_view bytes, const HeadState& found);
};

}  // namespace fr
