// A fault for tests of the simulated register: the card pulled right after
// a chosen write to it, the one the register makes with the n-th write to a
// card file since its start (environment FISCAL_SIM_PULL_CARD_AFTER_WRITE,
// docs/simulator.md). That write reaches the card; then DIR/card is moved to
// DIR/card.pulled, so the write itself is reported failed, as a card taken
// out before the write's end would have it, and everything after it fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/board.h"

namespace fr {

class CardPullHook {
 public:
  // The environment setting's name.
  static constexpr char kVariable[] = "FISCAL_SIM_PULL_CARD_AFTER_WRITE";

  // card: the card's directory (DIR/card/); after: the write after which
  // it is pulled, 0 for never.
  CardPullHook(std::string card, uint64_t after);

  // The hook from the environment setting, when it holds a number.
  static uint64_t fromEnvironment();

  // A card file whose writes count towards the pull.
  std::unique_ptr<BoardFile> wrap(std::unique_ptr<BoardFile> file);

  // Called after each write to a card file.
  void wrote();

 private:
  std::string card_;
  uint64_t after_;
  uint64_t writes_ = 0;
};

}  // namespace fr
