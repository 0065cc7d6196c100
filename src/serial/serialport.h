// One Linux serial line in raw mode: the host line and the printer line.
//
// The line is configured through the extended terminal settings (termios2
// with BOTHER), so any speed in baud can be set, not only the standard ones.
// A port is used by one thread only; the class has no locking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kernel's extended terminal settings (<asm/termbits.h>, which cannot
// share a unit with <termios.h>).
struct termios2;

namespace rs {

class SerialPort {
 public:
  enum class DataBits : int { kFive = 0, kSix = 1, kSeven = 2, kEight = 3 };
  enum class Parity : int { kNone = 0, kEven = 1, kOdd = 2 };
  enum class StopBits : int { kOne = 0, kTwo = 1 };

  // Indices of the standard speed table used by the register.
  static constexpr int kBaud57600 = 16;
  static constexpr int kBaud115200 = 17;

  // Read timeout bounds in milliseconds; -1 blocks until one byte arrives.
  static constexpr int32_t kBlockingTimeout = -1;
  static constexpr int32_t kMaxTimeout = 25500;

  // A speed in baud, for the constructor that takes one (kept apart from the
  // speed index so that SerialPort(path, 17) cannot mean 17 baud).
  struct CustomBaud {
    uint32_t baud;
  };

  // None of the constructors opens the device. Defaults: 8 data bits, no
  // parity, one stop bit, echo off, blocking reads.
  SerialPort(std::string device, int baudIndex);
  SerialPort(std::string device, CustomBaud custom);
  SerialPort(std::string device, int baudIndex, DataBits dataBits, Parity parity,
             StopBits stopBits);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  virtual ~SerialPort();

  // Opens the device (read and write, no controlling terminal, synchronous
  // writes) and configures it. On any failure the descriptor is closed again
  // and the port stays closed. An open port is closed and opened afresh.
  // Throws std::runtime_error for a standard speed index outside 0..19.
  bool open();
  void close();
  bool isOpen() const;

  // Each stores the value and reconfigures an open line at once.
  // setBaudRate throws (as configureTermios does) for an index outside 0..19
  // when the port is open.
  void setBaudRate(int baudIndex);
  void setCustomBaudRate(uint32_t baud);
  void setDataBits(DataBits dataBits);
  void setParity(Parity parity);
  void setStopBits(StopBits stopBits);
  void setEcho(bool echo);

  // Accepted only in -1..25500 and while the port is closed; otherwise
  // ignored. Positive values count in tenths of a second, rounded down.
  void setTimeout(int32_t milliseconds);

  const std::string& device() const { return device_; }
  int32_t timeout() const { return timeout_; }

  // One read call of at most count bytes. On success out holds exactly the
  // bytes read and their number is returned (fewer than asked is normal).
  // 0 (nothing arrived) and -1 (error or closed port) leave out as it was.
  int read(std::string& out, size_t count);

  // One write call with all the bytes; its result, or -1 on a closed port.
  // A short count is possible: the caller writes the rest.
  int write(std::string_view data);
  int write(const std::vector<uint8_t>& data);
  // Writes until every byte is out, resuming after a short write or a write
  // a signal interrupted; false when the line refuses them.
  bool writeAll(std::string_view data);

  // Bytes waiting in the input buffer; -1 when closed or on error.
  int available() const;

  // Waits up to ms milliseconds for input (or a hang-up, which the next read
  // reports). False on a closed port or when nothing arrived in time.
  bool waitReadable(int ms) const;

  // Applies the stored settings to the open descriptor. False when the
  // settings cannot be read or written or a format value is out of range
  // (nothing is written then). Throws std::runtime_error for a standard
  // speed index outside 0..19.
  bool configureTermios();

  // The part of configureTermios that needs no descriptor: puts the stored
  // format, speed, timeout and raw mode into tio, leaving its other bits.
  // False (tio partly changed) for a format value out of range; throws like
  // configureTermios for an unknown speed index.
  bool fillTermios(termios2& tio) const;

 private:
  enum class State { kClosed, kOpen };
  enum class BaudKind { kStandard, kCustom };

  void reconfigureIfOpen();
  void closeDescriptor();

  State state_ = State::kClosed;
  std::string device_;
  BaudKind baudKind_ = BaudKind::kStandard;
  int baudIndex_ = kBaud57600;
  uint32_t customBaud_ = 0;
  DataBits dataBits_ = DataBits::kEight;
  Parity parity_ = Parity::kNone;
  StopBits stopBits_ = StopBits::kOne;
  int fd_ = -1;
  bool echo_ = false;
  int32_t timeout_ = kBlockingTimeout;
};

}  // namespace rs
