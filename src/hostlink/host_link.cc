#include "hostlink/host_link.h"

#include <cstdio>
#include <string_view>
#include <thread>

#include "config/identity_store.h"
#include "config/version.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "fiscal/diag.h"
#include "fiscal/format.h"
#include "hostlink/frame.h"

namespace fr {
namespace {

// Answer codes of the local commands.
constexpr int kOk = 0;
constexpr int kNotRecognised = 10;  // the core's answer to an unknown code
constexpr int kNoModelData = 13;
constexpr int kBadPayload = 22;
constexpr int kNoDeviceKey = 25;
constexpr int kNoRegData = 38;

// The command whose copy lets the core refresh the printer state before the
// extended status is read.
constexpr uint8_t kPrinterStatusCommand = 192;

// Command 50 puts this between the version and the device key.
constexpr std::string_view kIdentityMarker("\x3E\x00\x00\x00\x00\x00\x00\x00", 8);

// How often a wait for the host checks for stop().
constexpr int kStopCheckMs = 100;

// The program version as one byte per component ("0.0.9" gives 00 00 09).
std::string versionBytes() {
  std::string bytes;
  uint8_t component = 0;
  for (char c : kVersionText) {
    if (c == '.') {
      putFixed8(&bytes, component);
      component = 0;
    } else {
      component = static_cast<uint8_t>(component * 10 + (c - '0'));
    }
  }
  putFixed8(&bytes, component);
  return bytes;
}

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

const HostLink::LocalCommand HostLink::kLocalCommands[] = {
    {16, &HostLink::status, 0},                              // shift state and the current shift
    {48, &HostLink::extendedStatus, kPrinterStatusCommand},  // serial number and device status
    {49, &HostLink::modelRecord, 0},       // model code, serial number, model name
    {50, &HostLink::deviceIdentity, 0},    // version and device key
    {51, &HostLink::programVersion, 0},    // version
    {68, &HostLink::registrationItem, 0},  // one field of the registration record
};

HostLink::Route HostLink::routeOf(uint8_t code) {
  for (const LocalCommand& c : kLocalCommands) {
    if (c.code == code) return Route{true, c.coreFirst};
  }
  return Route{};
}

HostLink::HostLink(Board& board, std::string devicePath, CoreMode mode,
                   std::chrono::milliseconds partTimeout)
    : board_(board),
      port_(std::move(devicePath), rs::SerialPort::kBaud115200),
      mode_(mode),
      partTimeoutMs_(static_cast<int>(partTimeout.count())),
      lastAnswer_(kNoAnswerYet) {
  port_.setEcho(false);
  port_.setTimeout(rs::SerialPort::kBlockingTimeout);
}

HostLink::~HostLink() {
  port_.close();
}

void HostLink::run() {
  lastAnswer_ = CoreApiResult(kNoAnswerYet);
  while (!stopping()) {
    if (!openPort()) {
      // Nothing can be answered on a line that is not there.
      logStartByteFailure();
      pause(kReopenPause);
      continue;
    }
    if (!exchangeOne()) break;
  }
}

bool HostLink::exchangeOne() {
  CoreTransaction t;
  CoreApiResult result;
  int code = readFrame(t);
  if (code == kStopped) return false;
  if (code == 0) {
    if (!handleCommand(t, result)) result = CoreApiResult(kLinkNoResult);
    std::this_thread::sleep_for(kAnswerPause);
    sendAnswer(result);
    return true;
  }
  std::this_thread::sleep_for(kFailurePause);
  sendAnswer(CoreApiResult(code));
  // A line that delivers no start byte has failed (the host hung up, the
  // device went away); open it afresh on the next pass: at once after it
  // worked, a second later while it fails at once after each opening, as
  // for a line that does not open.
  if (code == kLinkNoStartByte) {
    port_.close();
    if (failedAttempts_ > 1) pause(kReopenPause);
  }
  return true;
}

void HostLink::stop() {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

void HostLink::pause(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  stopped_.wait_for(lock, d, [this] { return stopping(); });
}

bool HostLink::awaitInput() {
  while (!stopping()) {
    if (!port_.isOpen() || port_.waitReadable(kStopCheckMs)) return true;
  }
  return false;
}

void HostLink::logStartByteFailure() {
  if (failedAttempts_++ == 0) diagLine("read 104 " + dump());
}

bool HostLink::handleCommand(const CoreTransaction& t, CoreApiResult& result) {
  for (const LocalCommand& c : kLocalCommands) {
    if (c.code != t.command()) continue;
    result = (this->*(c.answer))(t);
    result.setId(t.id());
    return true;
  }
  return forward(t, result);
}

bool HostLink::forward(const CoreTransaction& t, CoreApiResult& result) {
  if (mode_ == CoreMode::kWithoutCore) {
    result = CoreApiResult(kNotRecognised);
    result.setId(t.id());
    return true;
  }
  return queue_.exec(t, result);
}

CoreApiResult HostLink::status(const CoreTransaction&) {
  if (!identityStore().modelData()->isValid()) return CoreApiResult(kNoModelData);
  std::string data;
  putFixed8(&data, FrStatus::testFlags(FrStatus::kShiftOpen) ? 1 : 0);
  putFixed16(&data, FrStatus::shiftNumber());
  putFixed16(&data, FrStatus::receiptNumber());
  data += FrStatus::cycleBytes();
  return CoreApiResult(kOk, data);
}

CoreApiResult HostLink::extendedStatus(const CoreTransaction& t) {
  if (mode_ == CoreMode::kWithCore) {
    CoreTransaction query = t;
    query.setCommand(kPrinterStatusCommand);
    CoreApiResult ignored;
    queue_.exec(query, ignored);
  }
  auto model = identityStore().modelData();
  if (!model->isValid()) return CoreApiResult(kNoModelData);
  FrStatus::setMark(FrStatus::kMark);
  return CoreApiResult(kOk, model->serialText() + FrStatus::statusBytes());
}

CoreApiResult HostLink::modelRecord(const CoreTransaction&) {
  auto model = identityStore().modelData();
  if (!model->isValid()) return CoreApiResult(kNoModelData);
  return CoreApiResult(kOk, model->hostBytes());
}

CoreApiResult HostLink::deviceIdentity(const CoreTransaction&) {
  std::string key = identityStore().deviceKey();
  if (key.empty()) return CoreApiResult(kNoDeviceKey);
  return CoreApiResult(kOk, versionBytes() + std::string(kIdentityMarker) + key);
}

CoreApiResult HostLink::programVersion(const CoreTransaction&) {
  return CoreApiResult(kOk, versionBytes());
}

CoreApiResult HostLink::registrationItem(const CoreTransaction& t) {
  if (t.payload().size() != 2) return CoreApiResult(kBadPayload);
  auto reg = identityStore().regData();
  if (!reg->isValid()) return CoreApiResult(kNoRegData);
  // A tag outside the record's table gives an empty element, sent as no data.
  return CoreApiResult(kOk, reg->tlvFor(loadU16(t.payload(), 0)).serialize());
}

bool HostLink::openPort() {
  return port_.isOpen() || port_.open();
}

int HostLink::readFrame(CoreTransaction& t) {
  t.clear();
  openPort();

  // Wait for the start byte as long as it takes; drop everything else.
  for (;;) {
    if (!awaitInput()) return kStopped;
    std::string b;
    if (port_.read(b, 1) != 1) {
      logStartByteFailure();
      return kLinkNoStartByte;
    }
    failedAttempts_ = 0;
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
    if (!port_.waitReadable(partTimeoutMs_) || port_.read(chunk, n - part->size()) <= 0) {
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
  // A tty may take a long frame in pieces, and a signal may interrupt a
  // write: the whole frame goes out all the same.
  port_.writeAll(encodeFrame(answerBody(result)));
}

}  // namespace fr
