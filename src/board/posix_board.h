// The part of a board that is plain POSIX: files, directories and the
// random source. The real board and the simulated one differ only in their
// paths, clock, shell and card.
#pragma once

#include <memory>
#include <string>

#include "board/board.h"

namespace fr {

class PosixBoard : public Board {
 public:
  void randomBytes(uint8_t* out, size_t n) override;

  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override;
  bool exists(const std::string& path) override;
  bool remove(const std::string& path) override;
  bool syncDirectory(const std::string& dir) override;
  // statvfs of dir: ST_RDONLY.
  bool isReadOnly(const std::string& dir) override;

  // Makes the directory of paths().mountPoint.
  bool makeMountPoint() override;
};

}  // namespace fr
