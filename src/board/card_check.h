// The check of the card's FAT file system before it is mounted: fsck.fat
// mends what a power cut in the middle of the file system's own writes
// leaves (a file's cluster chain longer than its size after a cut inside a
// cluster allocation, which the kernel would otherwise meet at the file's
// next allocation and answer by turning the card read-only), and its report
// is cut down to what is worth a diagnostic line.
#pragma once

#include <string>
#include <string_view>

namespace fr {

// What the check found. status is fsck.fat's exit status (0 nothing to
// mend, 1 mended, anything else: the check did not run or could not end);
// findings its report without the marks that every stop without an unmount
// leaves, one line (empty when there is nothing else).
struct CardCheck {
  int status = 0;
  std::string findings;
};

// The command that checks and mends the partition device.
std::string cardCheckCommand(const std::string& device);

// The lines of fsck.fat's report on device that say something, joined by
// spaces: without its banner and summary, and without what every card
// that was not unmounted shows (the dirty bit, the boot sector's dirty mark
// missing from its backup, the free-cluster count not yet written back).
std::string cardCheckFindings(std::string_view report, std::string_view device);

}  // namespace fr
