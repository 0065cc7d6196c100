/*
 * Drives one serial device through its file descriptor. Settings are kept as members and turned
 * into kernel terminal settings by fillTermios, which configureTermios applies when the port is
 * opened and again after a setter changes an open port. The port counts as open only once
 * configuration has succeeded, and the transfer calls check that first. Reads and writes map to
 * single system calls, while writeAll and waitReadable add the loops that deal with short or
 * interrupted calls.
 */
#include "serial/serialport.h"

// The extended terminal settings come from the kernel headers; they clash
// with <termios.h>, which this unit must not include.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace rs {
namespace {

// Standard speeds in baud, by index.
constexpr std::array<uint32_t, 20> kSpeedTable = {
    0,    50,   75,   110,  134,   150,   200,   300,    600,    1200,
    1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800,
};

constexpr char kUnknownSpeedMessage[] =
    "baudRate passed to bool rs::SerialPort::configureTermios() unrecognized.";

}  // namespace

SerialPort::SerialPort(std::string device, int baudIndex)
    : device_(std::move(device)), baudIndex_(baudIndex) {}

SerialPort::SerialPort(std::string device, CustomBaud custom)
    : device_(std::move(device)), baudKind_(BaudKind::kCustom), customBaud_(custom.baud) {}

SerialPort::SerialPort(std::string device, int baudIndex, DataBits dataBits, Parity parity,
                       StopBits stopBits)
    : device_(std::move(device)),
      baudIndex_(baudIndex),
      dataBits_(dataBits),
      parity_(parity),
      stopBits_(stopBits) {}

SerialPort::~SerialPort() {
  close();
}

bool SerialPort::open() {
  close();
  if (device_.empty()) return false;
  fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_SYNC);
  if (fd_ < 0) {
    fd_ = -1;
    return false;
  }
  bool configured = false;
  // An unknown speed index makes configureTermios throw. The descriptor is closed before the
  // exception goes on, otherwise it would stay open behind a port that reports itself closed.
  try {
    configured = configureTermios();
  } catch (...) {
    closeDescriptor();
    throw;
  }
  if (!configured) {
    closeDescriptor();
    return false;
  }
  state_ = State::kOpen;
  return true;
}

void SerialPort::close() {
  closeDescriptor();
  state_ = State::kClosed;
}

// Resetting fd_ to -1 makes a repeated call do nothing, so open(), close() and the destructor can
// all go through here.
void SerialPort::closeDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SerialPort::isOpen() const {
  return state_ == State::kOpen && fd_ >= 0;
}

// Also switches back from a custom speed; customBaud_ keeps its value but is no longer used.
void SerialPort::setBaudRate(int baudIndex) {
  baudKind_ = BaudKind::kStandard;
  baudIndex_ = baudIndex;
  reconfigureIfOpen();
}

void SerialPort::setCustomBaudRate(uint32_t baud) {
  baudKind_ = BaudKind::kCustom;
  customBaud_ = baud;
  reconfigureIfOpen();
}

void SerialPort::setDataBits(DataBits dataBits) {
  dataBits_ = dataBits;
  reconfigureIfOpen();
}

void SerialPort::setParity(Parity parity) {
  parity_ = parity;
  reconfigureIfOpen();
}

void SerialPort::setStopBits(StopBits stopBits) {
  stopBits_ = stopBits;
  reconfigureIfOpen();
}

void SerialPort::setEcho(bool echo) {
  echo_ = echo;
  reconfigureIfOpen();
}

void SerialPort::setTimeout(int32_t milliseconds) {
  // VMIN and VTIME are fixed when the line is opened.
  if (milliseconds < kBlockingTimeout || milliseconds > kMaxTimeout || isOpen()) return;
  timeout_ = milliseconds;
}

void SerialPort::reconfigureIfOpen() {
  if (isOpen()) configureTermios();
}

bool SerialPort::configureTermios() {
  struct termios2 tio;
  // The current settings are read first so that the bits fillTermios does not touch are written
  // back unchanged.
  if (::ioctl(fd_, TCGETS2, &tio) != 0) return false;
  if (!fillTermios(tio)) return false;
  return ::ioctl(fd_, TCSETS2, &tio) == 0;
}

bool SerialPort::fillTermios(termios2& tio) const {
  // The character size is a field of several bits, so the old value must be cleared before a new
  // one is OR-ed in.
  tio.c_cflag &= ~CSIZE;
  switch (dataBits_) {
    case DataBits::kFive:
      tio.c_cflag |= CS5;
      break;
    case DataBits::kSix:
      tio.c_cflag |= CS6;
      break;
    case DataBits::kSeven:
      tio.c_cflag |= CS7;
      break;
    case DataBits::kEight:
      tio.c_cflag |= CS8;
      break;
    default:
      return false;
  }

  switch (parity_) {
    case Parity::kNone:
      tio.c_cflag &= ~PARENB;
      break;
    case Parity::kEven:
      tio.c_cflag |= PARENB;
      tio.c_cflag &= ~PARODD;
      break;
    case Parity::kOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    default:
      return false;
  }

  switch (stopBits_) {
    case StopBits::kOne:
      tio.c_cflag &= ~CSTOPB;
      break;
    case StopBits::kTwo:
      tio.c_cflag |= CSTOPB;
      break;
    default:
      return false;
  }

  // No hardware flow control, receiver on, modem lines ignored, speed in baud.
  tio.c_cflag &= ~(CRTSCTS | CBAUD);
  // BOTHER lies inside the CBAUD mask, so it is set after the mask is cleared. It tells the kernel
  // to take the speed from c_ispeed and c_ospeed.
  tio.c_cflag |= CREAD | CLOCAL | BOTHER;

  uint32_t speed = customBaud_;
  if (baudKind_ == BaudKind::kStandard) {
    // Only a standard speed is looked up: index 17 gives 115200 baud, while a custom speed goes to
    // the driver as it is.
    if (baudIndex_ < 0 || baudIndex_ >= static_cast<int>(kSpeedTable.size())) {
      throw std::runtime_error(kUnknownSpeedMessage);
    }
    speed = kSpeedTable[baudIndex_];
  }
  tio.c_ispeed = speed;
  tio.c_ospeed = speed;

  if (timeout_ == kBlockingTimeout) {
    // With these values a read waits without limit for its first byte.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
  } else {
    tio.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second: 250 ms becomes 2, so the read waits 200 ms, and anything
    // below 100 becomes 0, so it returns at once. The upper bound 25500 gives 255, the most a cc_t
    // holds.
    tio.c_cc[VTIME] = static_cast<cc_t>(timeout_ / 100);
  }

  // Binary data must pass unaltered: ICRNL would turn 0x0D into 0x0A, and IXON would take 0x11 and
  // 0x13 as flow control.
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF);
  tio.c_oflag = 0;
  // VMIN and VTIME take effect only with ICANON off; with it on, input would be held back until a
  // line end.
  tio.c_lflag &= ~(ICANON | ISIG | ECHOE | ECHONL | ECHO);
  if (echo_) tio.c_lflag |= ECHO;
  return true;
}

int SerialPort::read(std::string& out, size_t count) {
  if (!isOpen()) return -1;
  // Reading into a local buffer leaves the caller's string alone when nothing arrives or the call
  // fails.
  std::string buffer(count, '\0');
  ssize_t n = ::read(fd_, buffer.data(), count);
  if (n < 0) return -1;
  if (n == 0) return 0;
  buffer.resize(static_cast<size_t>(n));
  out = std::move(buffer);
  return static_cast<int>(n);
}

int SerialPort::write(std::string_view data) {
  if (!isOpen()) return -1;
  return static_cast<int>(::write(fd_, data.data(), data.size()));
}

int SerialPort::write(const std::vector<uint8_t>& data) {
  return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool SerialPort::writeAll(std::string_view data) {
  while (!data.empty()) {
    const int n = write(data);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also ends the loop, since repeating a write that makes no progress could spin
    // forever.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int SerialPort::available() const {
  if (!isOpen()) return -1;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

bool SerialPort::waitReadable(int ms) const {
  if (!isOpen()) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  // poll reports a hang-up or an error although only POLLIN was asked for, so a positive result
  // does not promise data.
  return r > 0;
}

}  // namespace rs
