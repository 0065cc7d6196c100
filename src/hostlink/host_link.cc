#include "hostlink/host_link.h"

#include <cstdio>
#include <string_view>

#include "fiscal/bytes.h"
#include "fiscal/diag.h"
#include "fiscal/format.h"
#include "hostlink/frame.h"

namespace fr {
namespace {

// Of a failed body only the command and the id reach the log, never the
// payload (which can carry a cashier password).
constexpr size_t kBodyBytesShown = 5;
constexpr size_t kAllBytesShown = std::string_view::npos;

std::string strayByteLine(uint8_t b, int64_t now) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%x", b);
  return "<< " + std::string(hex) + " " + std::to_string(now);
}

}  // namespace

HostLink::HostLink(Board& board, std::string devicePath)
    : board_(board),
      port_(std::move(devicePath), rs::SerialPort::kBaud115200),
      lastAnswer_(kNoAnswerYet) {
  port_.setEcho(false);
  port_.setTimeout(rs::SerialPort::kBlockingTimeout);
}

bool HostLink::openPort() {
  return port_.isOpen() || port_.open();
}

int HostLink::readFrame(CoreTransaction& t) {
  t.clear();
  openPort();

  // Wait for the start byte as long as it takes; drop everything else.
  for (;;) {
    std::string b;
    if (port_.read(b, 1) != 1) {
      diagLine("read 104 " + dump());
      return kLinkNoStartByte;
    }
    rememberForDump(b, kAllBytesShown);
    uint8_t c = byteAt(b, 0);
    if (c == kFrameStart) break;
    diagLine(strayByteLine(c, board_.now()));
    if (c == kResendLastAnswer) sendAnswer(CoreApiResult(lastAnswer_));
  }

  std::string lengthField;
  if (!readPart(2, &lengthField, kAllBytesShown)) {
    diagLine("read 110 " + dump());
    return kLinkBadLength;
  }
  size_t len = loadU16(lengthField, 0);
  if (len > kMaxRequestBody) {
    diagLine("read 117 " + dump() + " " + std::to_string(len));
    return kLinkBadLength;
  }

  std::string bodyAndCrc;
  if (!readPart(len + 2, &bodyAndCrc, kBodyBytesShown)) {
    diagLine("read 124  " + std::to_string(len) + " " + dump());
    return kLinkBadLength;
  }
  // A frame without a body has no command to execute.
  if (len == 0) return kLinkBadLength;

  std::string_view body = std::string_view(bodyAndCrc).substr(0, len);
  if (frameCrc(lengthField, body) != loadU16(bodyAndCrc, len)) return kLinkBadCrc;

  t.setCommand(byteAt(body, 0));
  t.parseBody(body.substr(1));
  t.assignId(board_.now());
  return 0;
}

bool HostLink::readPart(size_t n, std::string* part, size_t shown) {
  part->clear();
  while (part->size() < n) {
    std::string chunk;
    if (!port_.waitReadable(kPartTimeoutMs) || port_.read(chunk, n - part->size()) <= 0) {
      return false;
    }
    *part += chunk;
    rememberForDump(*part, shown);
  }
  return true;
}

void HostLink::rememberForDump(const std::string& bytes, size_t shown) {
  lastRead_ = bytes.substr(0, shown);
}

std::string HostLink::dump() const {
  return lastRead_.empty() ? "EMPTY BUF" : hexDump(lastRead_);
}

void HostLink::sendAnswer(const CoreApiResult& result) {
  lastAnswer_ = result;
  std::string frame = encodeFrame(answerBody(result));
  // A tty may take a long frame in pieces.
  std::string_view rest = frame;
  while (!rest.empty()) {
    int n = port_.write(rest);
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace fr
