// fiscal-sim DIR [-c|-d|-s] [--listen PORT]: the register's program on a
// board rooted in DIR, with its serial lines on pseudo-terminals. The POS
// opens DIR/host, or connects to 127.0.0.1:PORT with --listen.
// SIGINT, SIGTERM and SIGHUP end the simulator.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/run_register.h"
#include "fiscal/diag.h"
#include "sim/directory_lock.h"
#include "sim/host_line.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "sim/sim_directory.h"
#include "sim/tcp_host_port.h"
#include "sim/virtual_printer.h"

namespace {

namespace fs = std::filesystem;

int fail(const std::string& message) {
  std::fprintf(stderr, "fiscal-sim: %s\n", message.c_str());
  return 1;
}

// DIR/host points at the POS side of the line; it is made beside its place
// and renamed over a link a previous run left behind.
bool publishHostLink(const fs::path& link, const std::string& target, std::string* error) {
  fs::path tmp = link;
  tmp += ".new";
  std::error_code ec;
  fs::remove(tmp, ec);
  fs::create_symlink(target, tmp, ec);
  if (!ec) fs::rename(tmp, link, ec);
  if (ec) *error = link.string() + ": " + ec.message();
  return !ec;
}

// Under AddressSanitizer a signal ends the simulator through its teardown,
// so that LeakSanitizer checks it at exit; elsewhere it ends it at once.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTearDownOnSignal = true;
#else
constexpr bool kTearDownOnSignal = false;
#endif

// Ends the process on the first of the signals (blocked in every thread),
// first removing DIR/host so that no POS opens a terminal that may be reused.
// With kTearDownOnSignal it asks the register to stop instead and records
// the signal in *ending.
void endOnSignal(sigset_t signals, fs::path link, std::stop_source stop, std::atomic<int>* ending) {
  std::thread([signals, link, stop, ending]() mutable {
    int sig = 0;
    while (sigwait(&signals, &sig) != 0) {
    }
    std::error_code ignored;
    fs::remove(link, ignored);
    if (kTearDownOnSignal) {
      ending->store(sig);
      stop.request_stop();
      return;
    }
    signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(sig);
    _exit(128 + sig);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: fiscal-sim DIR [-c|-d|-s] [--listen PORT]\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The register sees its own command line: the program name, then what
  // follows DIR.
  std::vector<char*> args = {argv[0]};
  args.insert(args.end(), argv + 2, argv + argc);
  std::string error;
  int listenPort = -1;
  if (!fr::takeListenOption(&args, &listenPort, &error)) return fail(error);
  const int registerArgc = static_cast<int>(args.size());
  args.push_back(nullptr);
  const fr::RunMode mode = fr::runModeOf(registerArgc, args.data());

  const std::optional<fr::DirectoryLock> lock = fr::DirectoryLock::take(dir, &error);
  if (!lock) return fail(error);
  if (!fr::prepareSimDirectory(dir, &error)) return fail(error);
  fr::SimBoard board(dir);
  if (const uint64_t n = fr::CardPullHook::fromEnvironment(); n != 0) board.pullCardAfterWrite(n);
  if (mode == fr::RunMode::kErase || mode == fr::RunMode::kDump) {
    return fr::runRegister(board, registerArgc, args.data());
  }

  // Every thread made from here on inherits the blocked signals, so only
  // the signal thread takes them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  fr::HostLine hostLine;
  if (!hostLine.ok()) return fail("host line: " + hostLine.error());
  fr::PseudoTerminalPair printerLine;
  if (!printerLine.ok()) return fail("printer line: " + printerLine.error());
  // The virtual printer answers on the printer line and keeps the roll in
  // DIR/paper.txt, paper.bin and paper.html. It gets its own descriptor of
  // the master, which the pair keeps too.
  fr::VirtualPrinter printer(::dup(printerLine.master()), board.dir());
  if (!printer.start()) return fail("printer line: the virtual printer could not be started");
  board.setHostLine(hostLine.registerSide());
  board.setPrinterLine(printerLine.slavePath());

  const fs::path link = fs::absolute(fs::path(board.dir()) / "host");
  if (!publishHostLink(link, hostLine.hostSide(), &error)) return fail(error);
  std::stop_source stop;
  std::atomic<int> ending{0};
  endOnSignal(signals, link, stop, &ending);
  fr::diagLine("fiscal-sim: host line " + link.string());
  fr::TcpHostPort tcp(hostLine.hostSide());
  if (listenPort >= 0) {
    if (!tcp.start(static_cast<uint16_t>(listenPort), &error)) return fail(error);
    fr::diagLine("fiscal-sim: host line tcp:127.0.0.1:" + std::to_string(tcp.port()));
  }

  int status = fr::runRegister(board, registerArgc, args.data(), stop.get_token());
  std::error_code ignored;
  fs::remove(link, ignored);
  return ending != 0 ? 128 + ending : status;
}
