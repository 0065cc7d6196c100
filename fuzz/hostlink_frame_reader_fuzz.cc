// The frame reader on a real pseudo-terminal: whatever bytes the host sends,
// the link stays in step with the frames in them and then reads the next
// good frame. The input is written to the master side; each readFrame must
// end where the frame layout says a frame (or a failed one) ends, with the
// code that frame deserves, and is answered as the exchange loop answers.
// Then a known good frame follows, and readFrame must return it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fiscal/bytes.h"
#include "fuzz/support/fuzz_check.h"
#include "hostlink/frame.h"
#include "hostlink/host_link.h"
#include "sim/pseudo_terminal_pair.h"
#include "sim/sim_board.h"
#include "tests/support/fd_io.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

// Bytes the slave's input queue holds at once in raw mode are a little fewer
// than 4096; longer inputs would wait in the pty where no count shows them.
constexpr size_t kMaxInput = 4000;

// Nothing is cut short by this once every byte has been delivered before
// readFrame runs: it only ends a frame the input leaves unfinished.
constexpr std::chrono::milliseconds kPartTimeout{2};

constexpr uint8_t kGoodCommand = 51;
constexpr uint32_t kGoodId = 0x7E57F00D;
const std::string kGoodPayload("\x01\x00\x04\x05", 4);

std::string goodFrame() {
  std::string body;
  putFixed8(&body, kGoodCommand);
  putFixed32(&body, kGoodId);
  return encodeFrame(body + kGoodPayload);
}

// The host's side of the line and the link under test. A thread drains the
// answers so that the link never blocks writing them.
class LinkRig {
 public:
  LinkRig()
      : board_(dir_.path()),
        link_(board_, pty_.slavePath(), HostLink::CoreMode::kWithoutCore, kPartTimeout) {
    FUZZ_CHECK(pty_.ok());
    probe_ = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    FUZZ_CHECK(probe_ >= 0);
    FUZZ_CHECK(link_.openPort());
    drain_ = std::thread([this] { drainAnswers(); });
  }

  ~LinkRig() {
    stopping_ = true;
    drain_.join();
    ::close(probe_);
  }

  HostLink& link() { return link_; }

  // Writes all bytes to the master and waits until the link's side holds
  // them, so that no read of the link waits on a byte still in the pty.
  void send(std::string_view bytes) {
    const size_t expected = pending() + bytes.size();
    FUZZ_CHECK(test::writeAll(pty_.master(), bytes, 1000));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pending() < expected) {
      FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
      std::this_thread::yield();
    }
  }

  // Bytes the link has not read yet.
  size_t pending() const {
    int n = 0;
    FUZZ_CHECK(::ioctl(probe_, FIONREAD, &n) == 0);
    return static_cast<size_t>(n);
  }

 private:
  void drainAnswers() {
    char buffer[4096];
    while (!stopping_) {
      struct pollfd p = {pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) {
        while (::read(pty_.master(), buffer, sizeof buffer) > 0) {
        }
      }
    }
  }

  testing::TempDir dir_;
  SimBoard board_;
  PseudoTerminalPair pty_;
  int probe_ = -1;
  HostLink link_;
  std::atomic<bool> stopping_{false};
  std::thread drain_;
};

LinkRig* rig = nullptr;

// What readFrame must return for each frame in the bytes, in order: the
// frame layout applied to them independently of the link. Bytes before a
// start byte are dropped; a frame that the bytes leave unfinished fails with
// 11 once its part times out. Stray bytes at the end give no result: the
// link is still waiting for a start byte.
struct Expected {
  int code;
  uint8_t command;  // for code 0
};

std::vector<Expected> frameResults(std::string_view bytes) {
  std::vector<Expected> results;
  for (;;) {
    size_t start = bytes.find(static_cast<char>(kFrameStart));
    if (start == std::string_view::npos) return results;
    bytes.remove_prefix(start + 1);
    if (bytes.size() < 2) {
      results.push_back({kLinkBadLength, 0});
      return results;
    }
    std::string_view lengthField = bytes.substr(0, 2);
    const size_t len = loadU16(lengthField, 0);
    bytes.remove_prefix(2);
    if (len > kMaxRequestBody) {
      results.push_back({kLinkBadLength, 0});
      continue;
    }
    if (bytes.size() < len + 2) {
      results.push_back({kLinkBadLength, 0});
      return results;
    }
    std::string_view body = bytes.substr(0, len);
    const uint16_t crc = loadU16(bytes, len);
    bytes.remove_prefix(len + 2);
    if (len == 0) {
      results.push_back({kLinkBadLength, 0});
    } else if (frameCrc(lengthField, body) != crc) {
      results.push_back({kLinkBadCrc, 0});
    } else {
      results.push_back({0, static_cast<uint8_t>(body[0])});
    }
  }
}

}  // namespace
}  // namespace fr

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fr::fuzz::silenceStandardOutput();
  static fr::LinkRig theRig;
  fr::rig = &theRig;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fr;
  if (size > kMaxInput) return -1;
  static const std::string good = goodFrame();
  HostLink& link = rig->link();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CoreTransaction t;

  rig->send(input);
  for (const Expected& expected : frameResults(input)) {
    FUZZ_CHECK(link.readFrame(t) == expected.code);
    CoreApiResult answer(expected.code);
    if (expected.code == 0) {
      FUZZ_CHECK(t.command() == expected.command);
      answer.setId(t.id());
    }
    link.sendAnswer(answer);
  }

  // Only stray bytes may be left; the next frame is read whole after them.
  rig->send(good);
  FUZZ_CHECK(link.readFrame(t) == 0);
  FUZZ_CHECK(t.command() == kGoodCommand && t.id() == kGoodId && t.payload() == kGoodPayload);
  FUZZ_CHECK(rig->pending() == 0);
  return 0;
}
