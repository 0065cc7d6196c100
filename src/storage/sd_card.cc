#include "storage/sd_card.h"

#include <string>

#include "fiscal/diag.h"

namespace fr {
namespace {

// The check before the mount: one line when it found more than a stop
// without an unmount leaves, or could not end. The card is mounted either
// way; what it holds is judged by the archive's own checks.
void checkFileSystem(Board& board) {
  const CardCheck check = board.checkCardFileSystem();
  if (check.status == 0 || check.status == 1) {
    if (!check.findings.empty()) diagLine("SD CARD CHECK: " + check.findings);
    return;
  }
  diagLine("SD CARD CHECK FAILED (" + std::to_string(check.status) + "): " + check.findings);
}

}  // namespace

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
  checkFileSystem(board);
  board.runMountCommand();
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
