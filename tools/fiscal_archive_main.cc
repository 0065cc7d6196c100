// fiscal-archive: inspects and checks a register's document archive.
//
//   fiscal-archive dump DIR-or-FILE
//   fiscal-archive verify DIR-or-FILE [--eeprom FILE] [--store FILE]
//
// DIR is a register's directory (the simulator's); FILE the archive itself.
// verify prints one line for each failure and exits with 0 only when
// everything holds.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/archive/archive_check.h"
#include "tools/archive/archive_dump.h"
#include "tools/archive/archive_paths.h"
#include "tools/archive/quiet_stdout.h"

namespace {

constexpr char kUsage[] =
    "usage: fiscal-archive dump DIR-or-FILE\n"
    "       fiscal-archive verify DIR-or-FILE [--eeprom FILE] [--store FILE]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const std::string target = argv[2];
  std::string eeprom, store;
  for (int i = 3; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc || command != "verify") return usage();
    if (option == "--eeprom") {
      eeprom = argv[i + 1];
    } else if (option == "--store") {
      store = argv[i + 1];
    } else {
      return usage();
    }
  }
  const fr::archive::ArchivePaths paths = fr::archive::resolvePaths(target, eeprom, store);
  if (command == "dump") {
    std::string out, error;
    const bool ok = fr::archive::dumpArchive(paths.archive, &out, &error);
    std::fputs(out.c_str(), stdout);
    if (!ok) std::fprintf(stderr, "fiscal-archive: %s\n", error.c_str());
    return ok ? 0 : 1;
  }
  if (command != "verify") return usage();
  std::vector<std::string> failures;
  {
    fr::archive::QuietStdout quiet;
    failures = fr::archive::checkArchive(paths);
  }
  for (const std::string& line : failures) std::printf("%s\n", line.c_str());
  if (failures.empty()) std::printf("%s: every check holds\n", paths.archive.c_str());
  return failures.empty() ? 0 : 1;
}
