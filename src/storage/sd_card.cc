/*
 * Gets the card's volume mounted and answers where the archive lies and how much room is left,
 * asking the board for the mount state on each call.
 */
#include "storage/sd_card.h"

#include "fiscal/diag.h"

namespace fr {

bool mountCard(Board& board) {
  if (!board.cardPresent()) {
    diagLine("NO SD CARD");
    return false;
  }
  if (!board.mountPointExists()) {
    board.makeMountPoint();
    if (!board.mountPointExists()) {
      diagLine("NO MOUNT POINT");
      return false;
    }
  }
  // A volume mounted by the system is used as it is.
  if (board.isMounted()) return true;
  board.runMountCommand();
  // Success is judged by the mount state, not by the command.
  if (board.isMounted()) return true;
  diagLine("SD CARD MOUNT ERROR");
  return false;
}

std::string archivePath(Board& board) {
  if (!board.isMounted()) return std::string();
  return board.paths().mountPoint + kArchiveFileName;
}

uint64_t availableBytes(Board& board) {
  if (!board.isMounted()) return 0;
  // For example, 1005 free bytes give 800.
  return usableBytes(board.cardAvailableBytes());
}

}  // namespace fr
