// The register's own record of the last document it stored, kept in the
// non-volatile directory beside the counter store, so that it outlives the
// card: it is written after every store, before the answer. An archive that
// ends before it is not used, a new archive is numbered after it, shift
// numbers go on from it and no document is dated before it. It also notes a
// store that answered with an error while the card could not be put back as
// it was, so that the next start undoes that store instead of completing it.
//
// The file (LAST_DOCUMENT) holds two copies of the 32-byte record, at 0 and
// 32; a write goes to the copy that is not the newest and is synced, so a
// write torn by a power loss leaves the copy before it whole. Layout of a
// copy, little-endian:
//
//   0  4  magic 0x4C44524C ("LRDL")
//   4  4  sequence: the newer of two whole copies has the larger one
//   8  4  document number
//  12  4  document date-time, seconds since 1970-01-01
//  16  2  shift number
//  18  4  failed store: its document number, 0 when none
//  22  4  failed store: its fiscal sign
//  26  2  zero
//  28  4  CRC-32 of bytes 0-27
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/board.h"
#include "records/doc_descriptor.h"

namespace fr {

inline constexpr char kLastDocumentFileName[] = "LAST_DOCUMENT";

struct LastDocumentRecord {
  uint32_t number = 0;
  uint32_t dateTime = 0;
  uint16_t shiftNumber = 0;
  // The store answered with an error that the card may still hold as done.
  uint32_t failedNumber = 0;
  uint32_t failedSign = 0;

  // The record after document d was stored.
  static LastDocumentRecord of(const DocDescriptor& d);
  // Whether d is the store this record notes as failed.
  bool failed(const DocDescriptor& d) const {
    return failedNumber != 0 && failedNumber == d.number() && failedSign == d.fiscalSign();
  }

  bool operator==(const LastDocumentRecord&) const = default;
};

class LastDocumentFile {
 public:
  static constexpr uint32_t kMagic = 0x4C44524C;
  static constexpr size_t kCopySize = 32;
  static constexpr size_t kSize = 2 * kCopySize;

  enum class State { kMissing, kDamaged, kWhole };

  explicit LastDocumentFile(Board& board) : board_(board) {}

  std::string path() const { return board_.nvPath(kLastDocumentFileName); }

  // The newest whole copy into *out (zeros unless kWhole).
  State load(LastDocumentRecord* out);
  // Writes the record over the older copy and syncs it (and the directory
  // when the file is new); true once it is durable.
  bool save(const LastDocumentRecord& record);

  // One copy's bytes, and back; false for bytes that are not a whole copy.
  static std::string copyBytes(const LastDocumentRecord& record, uint32_t sequence);
  static bool fromCopy(std::string_view bytes, LastDocumentRecord* out, uint32_t* sequence);

 private:
  Board& board_;
  // The newest whole copy's sequence, as loaded or last saved.
  uint32_t sequence_ = 0;
};

}  // namespace fr
