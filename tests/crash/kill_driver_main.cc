// kill_driver FISCAL_SIM KILLS [SEED]: crash consistency under process
// kills. Drives a simulated register over its host line through a long
// life (receipts of every type, cash in and out, shifts opened and closed)
// and kills it with SIGKILL at random moments, KILLS times, starting it
// again each time. After every start: the register answers, every document
// the host saw answered with 0 is in the archive (the last of them prints as
// a copy), and the archive checks whole, its counter store included
// (fiscal-archive verify). Prints the
// figures and "N passed, M failed" (kills whose checks held, and not).
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/posix_file.h"
#include "fiscal/bytes.h"
#include "records/doc_descriptor.h"
#include "storage/archive_layout.h"
#include "storage/store_journal.h"
#include "tests/support/register_fixture.h"
#include "tests/support/register_workload.h"
#include "tests/support/temp_dir.h"
#include "tools/archive/archive_check.h"
#include "tools/archive/quiet_stdout.h"
#include "tools/host/host_client.h"
#include "tools/host/serial_line.h"

namespace {

using fr::testing::SeenDocument;
using fr::testing::WorkStep;

// One fiscal-sim process on a directory; its output is drained by a thread.
class Simulator {
 public:
  Simulator(const std::string& program, const std::string& dir) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(program.c_str(), program.c_str(), dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    output_ = ::fdopen(out[0], "r");
    char line[4096];
    constexpr char kPrefix[] = "fiscal-sim: host line ";
    if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr &&
        std::string(line).rfind(kPrefix, 0) == 0) {
      hostPath_ = std::string(line + sizeof kPrefix - 1);
      while (!hostPath_.empty() && hostPath_.back() == '\n') hostPath_.pop_back();
    }
    drain_ = std::thread([this] {
      char buf[4096];
      while (output_ != nullptr && std::fgets(buf, sizeof buf, output_) != nullptr) {
      }
    });
  }
  ~Simulator() {
    kill();
    if (drain_.joinable()) drain_.join();
    if (output_ != nullptr) std::fclose(output_);
  }

  const std::string& hostPath() const { return hostPath_; }
  pid_t pid() const { return pid_; }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string hostPath_;
  std::thread drain_;
};

// The descriptor of document n as the archive file holds it.
bool storedDescriptor(const std::string& archive, uint32_t n, fr::DocDescriptor* out) {
  using L = fr::ArchiveLayout;
  auto file = fr::openPosixFile(archive, fr::FileMode::kRead);
  std::string base, bytes;
  if (file == nullptr || !file->read(L::kBaseNumberOffset, 4, &base) || base.size() != 4) {
    return false;
  }
  const auto slot = L::slotOffset(fr::loadU32(base, 0), n);
  return slot && file->read(*slot, fr::DocDescriptor::kSize, &bytes) && out->fromBytes(bytes);
}

class KillLoop {
 public:
  KillLoop(std::string program, uint32_t seed) : program_(std::move(program)), rng_(seed) {
    steps_ = fr::testing::firstSteps();
  }

  // One start: the checks, then the life driven on until the kill. False
  // when a check failed (printed).
  bool round(int n, bool killAtTheEnd) {
    Simulator sim(program_, dir_.path());
    std::string error;
    auto line = fr::host::SerialLine::open(sim.hostPath(), &error);
    if (line == nullptr) return fail(n, "the host line does not open: " + error);
    fr::host::HostClient client(*line, fr::host::ClientOptions{3000, 1});
    // The register answers once it has started: the open document state
    // (none is open after a start).
    const fr::host::CallResult state = client.call(176, "");
    if (!state.answered()) return fail(n, "no answer after the start: " + state.error);
    bool ok = checkArchive(n);
    // The last document the host saw stored prints as a copy.
    if (!seen_.empty()) {
      const fr::host::CallResult copy = client.call(
          178, fr::testing::RegisterFixture::admin() + fr::testing::le32(seen_.back().number));
      if (!copy.answered() || copy.answer.code != 0) {
        ok = fail(n, "no copy of document " + std::to_string(seen_.back().number));
      }
    }
    if (!killAtTheEnd) return ok;
    // A registration cut short is made again from its start.
    if (!registered_ && !steps_.empty() && steps_.front().code == 63) next_ = 0;

    // The kill falls at a random moment within one of the next commands
    // (each takes a few tens of milliseconds). Every other kill waits for a
    // document's close and falls right after one of the first writes of its
    // store to the archive (seen through inotify), so that stores are cut
    // short at every step.
    std::uniform_int_distribution<int> commandsBefore(0, 10);
    std::uniform_int_distribution<int> delayUs(0, 40000);
    std::uniform_int_distribution<int> writesBefore(1, 4);
    const int armAt = commandsBefore(rng_);
    const bool atAClose = rng_() % 2 == 0;
    const auto delay = std::chrono::microseconds(delayUs(rng_));
    const int writes = writesBefore(rng_);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (atAClose && watch >= 0) {
      ::inotify_add_watch(watch, fr::archive::resolvePaths(dir_.path(), "", "").archive.c_str(),
                          IN_MODIFY);
    }
    std::atomic<bool> armed{false};
    std::atomic<bool> killed{false};
    std::thread killer([&] {
      while (!armed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (atAClose) {
        awaitWrites(watch, writes);
      } else {
        std::this_thread::sleep_for(delay);
      }
      ::kill(sim.pid(), SIGKILL);
      killed = true;
    });
    for (int sent = 0; !killed; ++sent) {
      if (next_ == steps_.size()) {
        steps_ = fr::testing::shiftSteps(rng_);
        next_ = 0;
      }
      const WorkStep& step = steps_[next_];
      if (sent >= armAt && (!atAClose || step.storesDocument)) armed = true;
      const fr::host::CallResult r = client.call(step.code, step.payload);
      if (!r.answered()) break;
      ++next_;
      ++commands_;
      SeenDocument doc;
      if (r.answer.code == 0 && fr::testing::seenDocument(step, r.answer.data, &doc)) {
        seen_.push_back(doc);
        registered_ = registered_ || doc.type == 1;
      }
    }
    armed = true;
    killer.join();
    if (watch >= 0) ::close(watch);
    sim.kill();
    // A kill inside a store leaves its journal open, for the next start.
    auto archive = fr::openPosixFile(fr::archive::resolvePaths(dir_.path(), "", "").archive,
                                     fr::FileMode::kRead);
    std::string bytes, head;
    fr::HeadState found;
    fr::StoreJournal journal;
    if (archive != nullptr && archive->read(fr::HeadState::kOffset, fr::HeadState::kSize, &head) &&
        found.fromBytes(head) &&
        archive->read(fr::StoreJournal::kOffset, fr::StoreJournal::kMaxSize, &bytes) &&
        journal.fromBytes(bytes, found)) {
      ++storesCutShort_;
    }
    return ok;
  }

  size_t documents() const { return seen_.size(); }
  int storesCutShort() const { return storesCutShort_; }
  long commands() const { return commands_; }

 private:
  // Waits until the watched file was modified n times, or a second passed.
  static void awaitWrites(int watch, int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char events[4096];
    while (n > 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      for (ssize_t got = ::read(watch, events, sizeof events), at = 0; got > 0 && at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        --n;
      }
    }
  }

  bool fail(int n, const std::string& what) {
    std::printf("start %d: %s\n", n, what.c_str());
    return false;
  }

  bool checkArchive(int n) {
    bool ok = true;
    const auto paths = fr::archive::resolvePaths(dir_.path(), "", "");
    for (const SeenDocument& doc : seen_) {
      fr::DocDescriptor d;
      if (!storedDescriptor(paths.archive, doc.number, &d) || d.number() != doc.number ||
          d.fiscalSign() != doc.fiscalSign || d.type() != doc.type) {
        ok = fail(n, "document " + std::to_string(doc.number) + " answered 0 is lost");
      }
    }
    std::vector<std::string> failures;
    {
      fr::archive::QuietStdout quiet;
      failures = fr::archive::checkArchive(paths);
    }
    for (const std::string& line : failures) ok = fail(n, line);
    return ok;
  }

  std::string program_;
  std::mt19937 rng_;
  fr::testing::TempDir dir_;
  std::vector<WorkStep> steps_;
  size_t next_ = 0;
  bool registered_ = false;
  int storesCutShort_ = 0;
  long commands_ = 0;
  std::vector<SeenDocument> seen_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kill_driver FISCAL_SIM KILLS [SEED]\n");
    return 2;
  }
  const int kills = std::atoi(argv[2]);
  const uint32_t seed =
      argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : std::random_device()();
  std::printf("kill_driver: %d kills, seed %u\n", kills, seed);
  KillLoop loop(std::filesystem::absolute(argv[1]).string(), seed);
  int passed = 0, failed = 0;
  for (int n = 0; n <= kills; ++n) {
    // The last start is only checked.
    (loop.round(n, n < kills) ? passed : failed)++;
  }
  std::printf("kills: %d (%d inside a store), commands answered: %ld, documents stored: %zu\n",
              kills, loop.storesCutShort(), loop.commands(), loop.documents());
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
