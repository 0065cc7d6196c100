// The register's end of the host line: reads request frames and writes
// answer frames. The exchange loop (run, handleCommand), which answers the
// identity and status commands itself and forwards the rest to the core
// through its queue, belongs to this class and builds on readFrame and
// sendAnswer; it runs on the host-link thread, the only user of this object.
#pragma once

#include <cstddef>
#include <string>

#include "board/board.h"
#include "core/transaction.h"
#include "serial/serialport.h"

namespace fr {

class HostLink {
 public:
  // A part of a frame (length field, body with CRC) that stops for longer
  // than this between two bytes is abandoned.
  static constexpr int kPartTimeoutMs = 500;

  // The board gives the clock of the log lines and of derived ids. The line
  // is 115200 baud, 8N1, echo off, blocking reads; it is opened by
  // openPort() or by the first readFrame.
  HostLink(Board& board, std::string devicePath);
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // Opens the line unless it is open already; false when it cannot be opened.
  bool openPort();

  // Reads one request frame into t (cleared first) and returns 0, or the
  // link's answer code: 9 bad CRC, 11 bad or cut-short length field or body
  // (also LEN 0, which carries no command), 12 no start byte. Bytes before
  // the start byte are logged and dropped; 0x05 among them resends the last
  // answer. Opens the line when it is not open.
  int readFrame(CoreTransaction& t);

  // Frames the result, remembers it as the last answer and writes the whole
  // frame.
  void sendAnswer(const CoreApiResult& result);

  // The last answer written; before any, code 17 with id 0 and no data.
  const CoreApiResult& lastAnswer() const { return lastAnswer_; }

 private:
  // Reads n bytes into *part, waiting at most kPartTimeoutMs after each
  // byte. The dump kept for the log shows at most `shown` bytes of the part.
  bool readPart(size_t n, std::string* part, size_t shown);
  void rememberForDump(const std::string& bytes, size_t shown);
  std::string dump() const;

  Board& board_;
  rs::SerialPort port_;
  CoreApiResult lastAnswer_;
  // What the failure lines show: the bytes of the part being read, or of the
  // last part that received any (the bytes of the last read that returned
  // data, bounded so that no payload is logged).
  std::string lastRead_;
};

}  // namespace fr
