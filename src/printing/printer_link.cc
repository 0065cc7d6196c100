#include "printing/printer_link.h"

#include <thread>
#include <utility>

#include "core/status.h"
#include "printing/render.h"

namespace fr {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kStatusRequest{"\x1D\x72\x01", 3};  // GS r 1
// DLE DC4 function 8: clear the printer's buffers.
constexpr std::string_view kClearBuffers{"\x10\x14\x08\x01\x03\x14\x01\x06\x02\x08", 10};
constexpr std::string_view kInitialise{"\x1B\x40", 2};  // ESC @
// GS d 0, GS P 0 0 and ESC t 7 (code table 7 is CP866), sent one by one.
constexpr std::string_view kPrintPreamble[] = {
    {"\x1D\x64\x00", 3},
    {"\x1D\x50\x00\x00", 4},
    {"\x1B\x74\x07", 3},
};
// The preamble and left alignment (GS a 0), once the printer is back.
constexpr std::string_view kAfterReset{"\x1D\x64\x00\x1D\x50\x00\x00\x1B\x74\x07\x1D\x61\x00", 13};

constexpr uint8_t kPaperLowBits = 0x03;
constexpr uint8_t kPaperOutBits = 0x0C;

void sleepFor(milliseconds d) {
  std::this_thread::sleep_for(d);
}

}  // namespace

PrinterLink::PrinterLink(std::string device, Pause pause)
    : port_(std::move(device), rs::SerialPort::kBaud57600),
      pause_(pause ? std::move(pause) : Pause(sleepFor)) {
  port_.setEcho(false);
  port_.setTimeout(static_cast<int32_t>(kReadTimeout.count()));
}

void PrinterLink::ensureOpen() {
  if (hasPort() && !port_.isOpen()) port_.open();
}

bool PrinterLink::lineOpen() {
  ensureOpen();
  return port_.isOpen();
}

int PrinterLink::notAnswering() {
  FrStatus::raiseFlags(FrStatus::kPrinterSilent);
  return kNotAnswering;
}

int PrinterLink::status() {
  if (!lineOpen()) return notAnswering();
  for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
    discardInput();
    port_.writeAll(kStatusRequest);
    std::string answer;
    const int n = port_.read(answer, 1);
    if (n < 0) break;
    if (n > 0) return applyStatusByte(static_cast<uint8_t>(answer[0]));
    pause_(kSilencePause);
  }
  return notAnswering();
}

int PrinterLink::applyStatusByte(uint8_t status) {
  uint16_t raised = 0;
  if ((status & kPaperLowBits) == kPaperLowBits) raised |= FrStatus::kPaperLow;
  if ((status & kPaperOutBits) == kPaperOutBits) raised |= FrStatus::kPaperOut;
  // Clear only what is not raised, so that no reader sees a bit drop and
  // come back.
  constexpr uint16_t kPrinterBits =
      FrStatus::kPrinterSilent | FrStatus::kPaperLow | FrStatus::kPaperOut;
  FrStatus::clearFlags(kPrinterBits & static_cast<uint16_t>(~raised));
  FrStatus::raiseFlags(raised);
  return (raised & FrStatus::kPaperOut) ? kPaperOut : kReady;
}

int PrinterLink::reset() {
  if (!hasPort()) return kNotAnswering;
  port_.close();
  // A line that cannot be opened again will not answer: report it at once
  // instead of waiting through ten queries. It stays closed until the next
  // operation opens it.
  if (!port_.open()) return notAnswering();
  port_.writeAll(kClearBuffers);
  port_.writeAll(kInitialise);
  int code = kNotAnswering;
  for (int attempt = 0; attempt < kResetTries; ++attempt) {
    pause_(attempt == 0 ? kFirstResetPause : kResetPause);
    code = status();
    if (code == kReady) break;
  }
  if (code == kReady) port_.writeAll(kAfterReset);
  return code;
}

int PrinterLink::print(std::string_view bytes, bool check) {
  if (!hasPort()) return kNotAnswering;
  if (!lineOpen()) return notAnswering();
  for (std::string_view part : kPrintPreamble) port_.writeAll(part);
  port_.writeAll(bytes);
  if (!check) return kReady;
  const int code = status();
  if (code != kReady) reset();
  return code;
}

int PrinterLink::writeRaw(std::string_view bytes) {
  if (!lineOpen()) return kNotAnswering;
  return port_.writeAll(bytes) ? kReady : kNotAnswering;
}

int PrinterLink::feedAndCut() {
  return writeRaw(kFeedAndCut);
}

void PrinterLink::discardInput() {
  for (int pending = port_.available(); pending > 0; pending = port_.available()) {
    std::string stale;
    if (port_.read(stale, static_cast<size_t>(pending)) <= 0) return;
  }
}

}  // namespace fr
