// The register's end of the host line. Its exchange loop (run) reads one
// request frame at a time, answers the identity and status commands itself
// (handleCommand) and forwards every other command to the core worker
// through its own queue, then writes exactly one answer frame per request.
// It runs on the host-link thread (on the main thread in the service mode
// without a core), the only user of this object apart from stop().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "board/board.h"
#include "core/processing_queue.h"
#include "core/transaction.h"
#include "serial/serialport.h"

namespace fr {

class HostLink {
 public:
  // A part of a frame (length field, body with CRC) that stops for longer
  // than this between two bytes is abandoned.
  static constexpr std::chrono::milliseconds kPartTimeout{500};

  // Pauses of the loop: before the answer to a good frame, before the
  // answer to a framing failure, and between attempts to open a line that
  // cannot be opened.
  static constexpr std::chrono::milliseconds kAnswerPause{10};
  static constexpr std::chrono::milliseconds kFailurePause{20};
  static constexpr std::chrono::milliseconds kReopenPause{1000};

  // readFrame's result when stop() was called while a start byte was
  // awaited: nothing was read and nothing is to be answered.
  static constexpr int kStopped = -1;

  // Whether a core worker takes the forwarded commands.
  enum class CoreMode {
    kWithCore,
    // Service mode without a core: forwarded commands are answered at once
    // with 10 (command not recognised) and command 48 skips its printer
    // status query, so nothing waits for a result that never comes.
    kWithoutCore,
  };

  // The board gives the clock of the log lines and of derived ids. The line
  // is 115200 baud, 8N1, echo off, blocking reads; it is opened by run(),
  // openPort() or the first readFrame. partTimeout is kPartTimeout on the
  // register; a harness that feeds frames cut short may shorten it.
  HostLink(Board& board, std::string devicePath, CoreMode mode = CoreMode::kWithCore,
           std::chrono::milliseconds partTimeout = kPartTimeout);
  // Closes the line, then lets go of the queue.
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // The exchange loop. It sets the last answer to code 17, then for each
  // request: a good frame is answered, 10 ms later, with handleCommand's
  // result (code 8 when a forwarded command got no result); a framing
  // failure with its code, id 0, 20 ms later. A line that cannot be opened
  // is tried again every second, with no answer written meanwhile; a line
  // whose start-byte read fails is closed after the answer 12 and opened
  // afresh, at once the first time and a second later while each opening
  // fails again so. The failure line "read 104 ..." is logged once per
  // streak of failures. Returns only after stop().
  void run();

  // Makes run() return: at once while it waits for a request or between
  // attempts to open the line, otherwise once the frame being read has been
  // answered. Safe from any thread; for tests (the register's own loop runs
  // until the process ends).
  void stop();

  // How the line answers a command: from the register's records, without
  // waiting for the core's queue (local, with coreFirst 0); from them once
  // the core has run coreFirst (48 has the core ask the printer with 192
  // first); or not itself: the core answers (local false).
  struct Route {
    bool local = false;
    uint8_t coreFirst = 0;
  };
  static Route routeOf(uint8_t code);

  // Answers a local command (16, 48, 49, 50, 51, 68) into result, with the
  // transaction's id, and returns true; forwards any other command (see
  // CoreMode) and returns whether a result came back.
  bool handleCommand(const CoreTransaction& t, CoreApiResult& result);

  // Opens the line unless it is open already; false when it cannot be opened.
  bool openPort();

  // Reads one request frame into t (cleared first) and returns 0, or the
  // link's answer code: 9 bad CRC, 11 bad or cut-short length field or body
  // (also LEN 0, which carries no command), 12 no start byte; or kStopped.
  // Bytes before the start byte are logged and dropped; 0x05 among them
  // resends the last answer. Opens the line when it is not open. A failed
  // start-byte read is logged only when the previous attempt did not fail
  // the same way.
  int readFrame(CoreTransaction& t);

  // Frames the result, remembers it as the last answer and writes the whole
  // frame.
  void sendAnswer(const CoreApiResult& result);

  // The last answer written; before any, code 17 with id 0 and no data.
  const CoreApiResult& lastAnswer() const { return lastAnswer_; }

 private:
  using Answer = CoreApiResult (HostLink::*)(const CoreTransaction&);
  // One locally answered command.
  struct LocalCommand {
    uint8_t code;
    Answer answer;
    uint8_t coreFirst;  // what the core runs before the answer; 0: nothing
  };
  static const LocalCommand kLocalCommands[];

  // The local answers, without the id.
  CoreApiResult status(const CoreTransaction& t);
  CoreApiResult extendedStatus(const CoreTransaction& t);
  CoreApiResult modelRecord(const CoreTransaction& t);
  CoreApiResult deviceIdentity(const CoreTransaction& t);
  CoreApiResult programVersion(const CoreTransaction& t);
  CoreApiResult registrationItem(const CoreTransaction& t);

  // Hands t to the core (or answers 10 without one); whether a result came.
  bool forward(const CoreTransaction& t, CoreApiResult& result);

  // One request read and answered; false when stopped.
  bool exchangeOne();
  // Waits until the line has input; false when stopped first. A closed line
  // counts as having input (its read fails at once).
  bool awaitInput();
  // Sleeps for d unless stop() comes first.
  void pause(std::chrono::milliseconds d);
  bool stopping() const { return stopping_.load(); }
  // The start-byte failure line, unless this failure continues a streak.
  void logStartByteFailure();

  // Reads n bytes into *part, waiting at most partTimeoutMs_ after each
  // byte. The dump kept for the log shows at most `shown` bytes of the part.
  bool readPart(size_t n, std::string* part, size_t shown);
  void rememberForDump(const std::string& bytes, size_t shown);
  std::string dump() const;

  Board& board_;
  rs::SerialPort port_;
  CoreQueue queue_;
  const CoreMode mode_;
  const int partTimeoutMs_;
  CoreApiResult lastAnswer_;
  // Attempts to read a start byte (or to open the line) that failed since
  // the last byte arrived: only the first of a streak is logged, and a line
  // failing again is reopened after kReopenPause.
  int failedAttempts_ = 0;
  // What the failure lines show: the bytes of the part being read, or of the
  // last part that received any (the bytes of the last read that returned
  // data, bounded so that no payload is logged).
  std::string lastRead_;

  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;
  std::condition_variable stopped_;
};

}  // namespace fr
