/*
 * Draws random bytes from the system's random device and passes file and directory operations
 * straight to the posix functions, taking the mount point from paths().
 */
#include "board/posix_board.h"

#include <random>

#include "board/posix_file.h"

namespace fr {

void PosixBoard::randomBytes(uint8_t* out, size_t n) {
  std::random_device device;
  // The distribution is over int because the standard allows no character-sized type here; each
  // value still fits a byte.
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(byte(device));
}

std::unique_ptr<BoardFile> PosixBoard::open(const std::string& path, FileMode mode) {
  return openPosixFile(path, mode);
}

bool PosixBoard::exists(const std::string& path) {
  return posixExists(path);
}

bool PosixBoard::remove(const std::string& path) {
  return posixRemove(path);
}

bool PosixBoard::syncDirectory(const std::string& dir) {
  return posixSyncDirectory(dir);
}

bool PosixBoard::isReadOnly(const std::string& dir) {
  return posixIsReadOnly(dir);
}

bool PosixBoard::makeMountPoint() {
  return posixMakeDirectory(paths().mountPoint);
}

}  // namespace fr
