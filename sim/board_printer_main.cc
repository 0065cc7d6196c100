// fiscal-board-printer DIR: the simulator's virtual printer on a serial line
// of its own, for the emulated board (scripts/board-run). It makes a
// pseudo-terminal, prints the path of its slave side on one line
// ("fiscal-board-printer: line /dev/pts/N") and then decodes what arrives on
// it exactly as fiscal-sim's printer does: DIR/paper.txt, paper.bin and
// paper.html, answers from DIR/printer.state. The emulator opens the slave
// as the board's printer UART. SIGINT, SIGTERM and SIGHUP end it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/pseudo_terminal_pair.h"
#include "sim/virtual_printer.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: fiscal-board-printer DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "fiscal-board-printer: %s is not a directory\n", dir.c_str());
    return 1;
  }

  // Every thread made from here on inherits the blocked signals; main waits
  // for them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  fr::PseudoTerminalPair line;
  if (!line.ok()) {
    std::fprintf(stderr, "fiscal-board-printer: %s\n", line.error().c_str());
    return 1;
  }
  fr::VirtualPrinter printer(::dup(line.master()), dir);
  if (!printer.start()) {
    std::fprintf(stderr, "fiscal-board-printer: the virtual printer could not be started\n");
    return 1;
  }
  std::printf("fiscal-board-printer: line %s\n", line.slavePath().c_str());
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&signals, &sig) != 0) {
  }
  printer.stop();
  return 0;
}
