// The SD card that holds the document archive: mounted by the register
// itself at start-up, then used only to measure the space left.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"

namespace fr {

// The archive's file name in the card's mount point.
inline constexpr char kArchiveFileName[] = "V0XD24TX";

// Mounts the card unless a volume is already there, once its file system
// is checked and mended: one line, "SD CARD CHECK: " and what the check
// found and did, when that is more than a stop without an unmount leaves,
// or "SD CARD CHECK FAILED (STATUS): …" when it could not end. Writes
// "NO SD CARD", "NO MOUNT POINT" or "SD CARD MOUNT ERROR" when it cannot
// mount; true when a volume is mounted at the mount point.
bool mountCard(Board& board);

// The archive's path while a volume is mounted, else empty.
std::string archivePath(Board& board);

// Bytes the register may use on the card: usableBytes of the space left, 0
// while nothing is mounted.
uint64_t availableBytes(Board& board);

// Four fifths of the available bytes, rounded down to a multiple of 8, so
// that the card is never filled to the last byte.
inline uint64_t usableBytes(uint64_t available) {
  return available / 10 * 8;
}

}  // namespace fr
