#include "app/run_register.h"

#include <cstdlib>
#include <string_view>
#include <thread>

#include "config/identity_memory.h"
#include "core/core_worker.h"
#include "hostlink/host_link.h"

namespace fr {
namespace {

struct Switch {
  std::string_view text;
  RunMode mode;
};

constexpr Switch kSwitches[] = {
    {"-c", RunMode::kErase},
    {"-d", RunMode::kDump},
    {"-s", RunMode::kLinkOnly},
};

// The core is made and initialised before the host line is opened, so the
// host gets no answer before the register is ready. The core outlives the
// link, so that a forwarded command in flight is still answered.
void runNormally(Board& board, std::stop_token stop) {
  std::srand(static_cast<unsigned>(board.now()));
  CoreWorker core(board);
  core.init();
  HostLink link(board, board.paths().hostLine);
  std::stop_source coreStop;
  std::thread linkThread([&link, &coreStop] {
    link.run();
    coreStop.request_stop();
  });
  std::stop_callback stopLink(stop, [&link] { link.stop(); });
  core.run(coreStop.get_token());
  linkThread.join();
}

}  // namespace

RunMode runModeOf(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return RunMode::kNormal;
  for (const Switch& s : kSwitches) {
    if (s.text == argv[1]) return s.mode;
  }
  return RunMode::kNormal;
}

int runRegister(Board& board, int argc, char** argv, std::stop_token stop) {
  switch (runModeOf(argc, argv)) {
    case RunMode::kErase:
      eraseIdentityMemory(board);
      return 0;
    case RunMode::kDump:
      dumpIdentityMemory(board);
      return 0;
    case RunMode::kLinkOnly: {
      HostLink link(board, board.paths().hostLine, HostLink::CoreMode::kWithoutCore);
      std::stop_callback stopLink(stop, [&link] { link.stop(); });
      link.run();
      return 0;
    }
    case RunMode::kNormal:
      break;
  }
  runNormally(board, stop);
  return 0;
}

}  // namespace fr
