// A board rooted in one directory: the simulated register and the tests run
// on it. The identity memory is DIR/eeprom, the non-volatile directory
// DIR/nv/, the card DIR/card/; the clock runs at an offset from the
// machine's, kept in DIR/clock, so that setting it never touches the
// machine's clock.
//
// The card is present exactly when DIR/card/ exists; it is its own mount
// point and counts as mounted once the register has mounted it. Its capacity
// is DIR/card.size (decimal bytes, 1073741824 when missing) and its free
// space that capacity less the bytes of the files under DIR/card/. Once
// mounted, removing or moving DIR/card/ pulls the card (sim/sim_card.h):
// every later read, write, open, removal or sync on it fails, files opened
// before included, and it has no free space.
#pragma once

#include <memory>
#include <string>

#include "board/posix_board.h"
#include "sim/card_pull_hook.h"
#include "sim/sim_card.h"

namespace fr {

class SimBoard : public PosixBoard {
 public:
  // dir must exist; it is used as given, with a '/' appended when missing.
  explicit SimBoard(std::string dir);

  const std::string& dir() const { return dir_; }
  const BoardPaths& paths() const override { return paths_; }

  // For tests: the card is pulled right after the n-th write to a card file
  // from now on (sim/card_pull_hook.h).
  void pullCardAfterWrite(uint64_t n) {
    pullHook_ = std::make_unique<CardPullHook>(paths_.mountPoint, n);
  }

  // The serial lines are pseudo-terminals made by the simulator.
  void setHostLine(std::string path) { paths_.hostLine = std::move(path); }
  void setPrinterLine(std::string path) { paths_.printerLine = std::move(path); }

  // The machine's time plus the offset in DIR/clock (0 when it is missing),
  // read afresh every time.
  int64_t now() override;
  // Rewrites DIR/clock so that now() gives t.
  void setClock(int64_t t) override;

  // Runs file commands through the shell; refuses commands that would set
  // the machine's clock.
  int runShell(const std::string& command) override;

  // Files under the mount point go through the mounted card.
  std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) override;
  bool exists(const std::string& path) override;
  bool remove(const std::string& path) override;
  bool syncDirectory(const std::string& dir) override;

  // The mount stays when the card is pulled, as on the device.
  bool isMounted() override { return card_ != nullptr; }
  // Mounts a present card; runs nothing.
  void runMountCommand() override;
  uint64_t cardAvailableBytes() override;

 private:
  // Whether path lies on the mounted card.
  bool onCard(const std::string& path) const;
  // Whether path lies on the mounted card and that card is out.
  bool onPulledCard(const std::string& path) const;

  std::string dir_;
  BoardPaths paths_;
  std::shared_ptr<const SimCard> card_;  // null until mounted
  std::unique_ptr<CardPullHook> pullHook_;
};

}  // namespace fr
