// fiscal-archive: inspects and checks a register's document archive.
//
//   fiscal-archive dump DIR-or-FILE
//   fiscal-archive verify DIR-or-FILE [--eeprom FILE] [--store FILE]
//   fiscal-archive settle DIR
//
// DIR is a register's directory (the simulator's); FILE the archive itself.
// verify prints one line for each failure and exits with 0 only when
// everything holds. settle changes DIR's files as the register's next start
// would (archive_settle.h) and exits with 0 when the archive is usable.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/archive/archive_check.h"
#include "tools/archive/archive_dump.h"
#include "tools/archive/archive_paths.h"
#include "tools/archive/archive_settle.h"
#include "tools/archive/quiet_stdout.h"

namespace {

int dump(const fr::archive::ArchivePaths& paths) {
  std::string out, error;
  const bool ok = fr::archive::dumpArchive(paths.archive, &out, &error);
  std::fputs(out.c_str(), stdout);
  if (!ok) std::fprintf(stderr, "fiscal-archive: %s\n", error.c_str());
  return ok ? 0 : 1;
}

int verify(const fr::archive::ArchivePaths& paths) {
  std::vector<std::string> failures;
  {
    fr::archive::QuietStdout quiet;
    failures = fr::archive::checkArchive(paths);
  }
  for (const std::string& line : failures) std::printf("%s\n", line.c_str());
  if (failures.empty()) std::printf("%s: every check holds\n", paths.archive.c_str());
  return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fiscal-archive: inspects and checks a register's document archive"};
  app.require_subcommand(1);
  std::string target, eeprom, store;
  CLI::App* dumpCommand = app.add_subcommand("dump", "print every document as a JSON line");
  dumpCommand->add_option("target", target, "a register's directory or the archive file")
      ->required();
  CLI::App* verifyCommand =
      app.add_subcommand("verify", "check the archive; one line for each failure");
  verifyCommand->add_option("target", target, "a register's directory or the archive file")
      ->required();
  verifyCommand->add_option("--eeprom", eeprom, "the identity memory to check the archive with");
  verifyCommand->add_option("--store", store, "the counter store to check the archive with");
  CLI::App* settleCommand = app.add_subcommand(
      "settle", "start the register on a register's directory as after a power cut, and stop");
  settleCommand->add_option("dir", target, "a register's directory")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is asked for and ends well; a malformed line ends with 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (settleCommand->parsed()) return fr::archive::settleRegister(target) ? 0 : 1;
  const fr::archive::ArchivePaths paths = fr::archive::resolvePaths(target, eeprom, store);
  return dumpCommand->parsed() ? dump(paths) : verify(paths);
}
