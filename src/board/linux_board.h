// The register's own board: compiled-in device paths and the real system
// calls. Only fiscald uses it.
#pragma once

#include <string>
#include <utility>

#include "board/posix_board.h"

namespace fr {

class LinuxBoard : public PosixBoard {
 public:
  // The register's compiled-in device paths.
  LinuxBoard();
  // Other paths, for tests of the real system calls on objects of their own.
  explicit LinuxBoard(BoardPaths paths) : paths_(std::move(paths)) {}

  const BoardPaths& paths() const override { return paths_; }

  int64_t now() override;
  // Runs the clock command (system clock, then hardware clock).
  void setClock(int64_t t) override;
  int runShell(const std::string& command) override;
  // The same, with what the command writes on its standard output in
  // *output.
  virtual int runShellReading(const std::string& command, std::string* output);

  // The mount point and its parent lie on different devices.
  bool isMounted() override;
  // Runs fsck.fat -a on the card's partition device (card_check.h).
  CardCheck checkCardFileSystem() override;
  // Runs "mount -t vfat DEVICE MOUNTPOINT -o sync" through runShell.
  void runMountCommand() override;
  // statvfs of the mount point: f_bavail × f_frsize.
  uint64_t cardAvailableBytes() override;

 private:
  BoardPaths paths_;
};

// The shell command that sets the clock to t: the date in local time, quoted,
// for "date -s", followed by writing the hardware clock.
std::string clockCommand(int64_t t);

}  // namespace fr
