#include "tools/archive/archive_settle.h"

#include "core/core_worker.h"
#include "core/status.h"
#include "sim/sim_board.h"

namespace fr::archive {

bool settleRegister(const std::string& dir) {
  // No printer line: the greeting and any warning go nowhere.
  SimBoard board(dir);
  CoreWorker core(board);
  core.init();
  return FrStatus::testFlags(FrStatus::kCardPresent) &&
         FrStatus::testFlags(FrStatus::kUsableArchive);
}

}  // namespace fr::archive
