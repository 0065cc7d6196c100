/*
 * Turns clock, mount and card-check requests into shell commands, and answers questions about the
 * card from stat and statvfs. Commands go through runShell, except the card check, which needs the
 * report text as well as the status and so uses runShellReading. Mount state and free space are
 * asked afresh on each call.
 */
#include "board/linux_board.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

namespace fr {

// The board is a 32-bit machine: the build gives it 64-bit times and file
// offsets (top-level CMakeLists.txt), or dates after January 2038 and archive
// offsets past 2 GiB go wrong.
static_assert(sizeof(std::time_t) == 8, "build with _TIME_BITS=64");
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

LinuxBoard::LinuxBoard() {
  paths_.hostLine = "/dev/ttyGS0";
  paths_.printerLine = "/dev/ttyS0";
  paths_.identityMemory = "/sys/bus/i2c/devices/0-0050/eeprom";
  paths_.cardDevice = "/dev/mmcblk0p1";
  paths_.mountPoint = "/mnt/sd/";
  paths_.nvDir = "/nv/";
}

int64_t LinuxBoard::now() {
  return static_cast<int64_t>(std::time(nullptr));
}

void LinuxBoard::setClock(int64_t t) {
  runShell(clockCommand(t));
}

int LinuxBoard::runShell(const std::string& command) {
  return std::system(command.c_str());
}

bool LinuxBoard::isMounted() {
  std::string dir = paths_.mountPoint;
  // The trailing slash lets ".." be appended: /mnt/sd/ is compared with /mnt/sd/.., whose device
  // numbers differ once the card is mounted.
  if (dir.empty() || dir.back() != '/') dir += '/';
  struct stat mountPoint;
  struct stat parent;
  if (::stat(dir.c_str(), &mountPoint) != 0) return false;
  if (::stat((dir + "..").c_str(), &parent) != 0) return false;
  return mountPoint.st_dev != parent.st_dev;
}

int LinuxBoard::runShellReading(const std::string& command, std::string* output) {
  output->clear();
  std::FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) output->append(buffer, n);
  const int status = ::pclose(out);
  if (status == -1) return -1;
  // A command killed by a signal is reported as a shell would, so SIGKILL (9) gives 137; -1 is
  // kept for a failed popen or pclose.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CardCheck LinuxBoard::checkCardFileSystem() {
  std::string report;
  CardCheck check;
  check.status = runShellReading(cardCheckCommand(paths_.cardDevice), &report);
  check.findings = cardCheckFindings(report, paths_.cardDevice);
  return check;
}

void LinuxBoard::runMountCommand() {
  runShell("mount -t vfat " + paths_.cardDevice + " " + paths_.mountPoint + " -o sync");
}

uint64_t LinuxBoard::cardAvailableBytes() {
  struct statvfs fs;
  if (::statvfs(paths_.mountPoint.c_str(), &fs) != 0) return 0;
  // Widened before multiplying: 1000000 blocks of 32768 bytes make 32768000000, beyond 32 bits. A
  // failed statvfs gives 0 as well, just like a full card.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

std::string clockCommand(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  char text[64];
  std::strftime(text, sizeof text, "'%Y-%m-%d %H:%M:%S'", &local);
  // With && the hardware clock is written only after date has succeeded.
  return std::string("date -s ") + text + " && hwclock -w";
}

}  // namespace fr
