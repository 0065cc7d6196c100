// The simulated board's SD card once mounted: the directory DIR/card/ as it
// was at the mount. Taking the card out is removing (or moving) that
// directory; from then on every card I/O fails, as the card's own would,
// whatever the directory's name holds later: the register does not watch
// for removal, so a card put back is seen at the next start.
//
// The mounted directory is held open, so its inode cannot be reused by a
// new directory made in its place; a card I/O goes ahead only while the
// name still leads to that inode.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

#include "board/board.h"

namespace fr {

class SimCard {
 public:
  // Mounts the directory at path; mounted() is false when it is not there.
  explicit SimCard(std::string path);
  ~SimCard();
  SimCard(const SimCard&) = delete;
  SimCard& operator=(const SimCard&) = delete;

  bool mounted() const { return fd_ >= 0; }

  // Whether the mounted card is still in; once it was found out it stays
  // out.
  bool inPlace() const;

  // A file of the card whose every operation fails once the card is out.
  static std::unique_ptr<BoardFile> wrap(std::shared_ptr<const SimCard> card,
                                         std::unique_ptr<BoardFile> file);

 private:
  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mutable std::atomic<bool> pulled_{false};
};

}  // namespace fr
