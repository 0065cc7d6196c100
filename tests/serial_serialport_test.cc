/*
 * Exercises a serial port object on pseudo-terminals: opening, reconfiguring, refusing bad values
 * and moving bytes. Settings are checked in two ways, by asking the kernel through a second
 * descriptor and by letting fillTermios compute them, because a pseudo-terminal does not keep
 * every format bit. Failed opens are checked by comparing the number of open descriptors before
 * and after. Tests that need a pseudo-terminal start with the skip macro, so they can be left out
 * where line settings are not available.
 */
#include "serial/serialport.h"

// The kernel's extended terminal settings, to read back what the port set.
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/line_settings.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using rs::SerialPort;
using DataBits = SerialPort::DataBits;
using Parity = SerialPort::Parity;
using StopBits = SerialPort::StopBits;

// The settings of the terminal at path, through a second descriptor.
termios2 settingsOf(const std::string& path) {
  termios2 tio{};
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process, and
  // O_NONBLOCK keeps the open from waiting for a carrier.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  // TCGETS2 fills the speed fields with plain numbers, which is what lets a speed such as 250000
  // be compared directly.
  EXPECT_EQ(::ioctl(fd, TCGETS2, &tio), 0);
  ::close(fd);
  return tio;
}

// Counts the entries of /proc/self/fd other than the dot entries. The descriptor that opendir
// itself holds is included, which does no harm because callers only compare two counts taken the
// same way.
int openDescriptorCount() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n;
}

// Waits (bounded) until the port has n bytes waiting.
bool waitAvailable(const SerialPort& port, int n) {
  for (int i = 0; i < 200 && port.available() < n; ++i) port.waitReadable(10);
  // The test is for equality, so more than n waiting bytes also give false.
  return port.available() == n;
}

// Holds what is the same for every line, whatever its case. It is applied both to settings read
// from the kernel and to computed ones, so it leaves out the character size, parity, stop bits and
// echo, which differ between cases.
void expectRawLine(const termios2& tio) {
  // BOTHER means that the speed is the number in the speed fields. It is expected for the standard
  // speeds too, not just for custom ones.
  EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_TRUE(tio.c_cflag & CREAD);
  EXPECT_TRUE(tio.c_cflag & CLOCAL);
  EXPECT_FALSE(tio.c_cflag & CRTSCTS);
  EXPECT_EQ(tio.c_iflag &
                (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF),
            0u);
  EXPECT_EQ(tio.c_oflag, 0u);
  // ECHO is missing from this mask on purpose, since some cases switch it on.
  EXPECT_EQ(tio.c_lflag & (ICANON | ISIG | ECHOE | ECHONL), 0u);
}

struct LineCase {
  const char* name;
  // The index selects a standard speed: 1 is 50, 16 is 57600, 17 is 115200 and 19 is 460800.
  int baudIndex;        // used when customBaud is 0
  uint32_t customBaud;  // 0: standard speed
  DataBits dataBits;
  Parity parity;
  StopBits stopBits;
  bool echo;
  int32_t timeout;
  // Expected settings.
  uint32_t speed;
  tcflag_t csize;
  // With a timeout of -1 this is 1, so a read blocks until a byte comes. With any other timeout it
  // is 0 and vtime alone limits the wait.
  cc_t vmin;
  // The timeout in tenths of a second, rounded down: 200 ms gives 2, 50 ms gives 0, and 25500 ms
  // gives 255, the largest value the byte can hold.
  cc_t vtime;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialPortLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialPortLine, OpenAppliesSettings) {
  const LineCase& c = GetParam();
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port =
      c.customBaud ? SerialPort(pty.slavePath(), SerialPort::CustomBaud{c.customBaud})
                   : SerialPort(pty.slavePath(), c.baudIndex, c.dataBits, c.parity, c.stopBits);
  // The custom speed constructor takes no character format, so the setters supply it before the
  // port is opened.
  if (c.customBaud) {
    port.setDataBits(c.dataBits);
    port.setParity(c.parity);
    port.setStopBits(c.stopBits);
  }
  port.setEcho(c.echo);
  // This must come before open(), because an open line keeps the timeout it was opened with.
  port.setTimeout(c.timeout);
  ASSERT_TRUE(port.open());
  EXPECT_TRUE(port.isOpen());

  // What the line really got. A pseudo-terminal keeps its character format
  // at eight bits without parity whatever is asked, so those two are checked
  // below on the settings the port computes.
  termios2 tio = settingsOf(pty.slavePath());
  expectRawLine(tio);
  EXPECT_EQ(tio.c_ispeed, c.speed);
  EXPECT_EQ(tio.c_ospeed, c.speed);
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stopBits == StopBits::kTwo);
  EXPECT_EQ((tio.c_lflag & ECHO) != 0, c.echo);
  EXPECT_EQ(tio.c_cc[VMIN], c.vmin);
  EXPECT_EQ(tio.c_cc[VTIME], c.vtime);

  // The computed settings, from every bit set, so that clearing shows too.
  termios2 all;
  std::memset(&all, 0xFF, sizeof all);
  ASSERT_TRUE(port.fillTermios(all));
  expectRawLine(all);
  EXPECT_EQ(all.c_ospeed, c.speed);
  EXPECT_EQ(all.c_cflag & CSIZE, c.csize);
  EXPECT_EQ((all.c_cflag & PARENB) != 0, c.parity != Parity::kNone);
  // PARODD has no effect while parity is off, so it is compared only when PARENB is expected.
  if (c.parity != Parity::kNone) {
    EXPECT_EQ((all.c_cflag & PARODD) != 0, c.parity == Parity::kOdd);
  }
  EXPECT_EQ((all.c_cflag & CSTOPB) != 0, c.stopBits == StopBits::kTwo);
  EXPECT_EQ((all.c_lflag & ECHO) != 0, c.echo);
  EXPECT_EQ(all.c_cc[VMIN], c.vmin);
  EXPECT_EQ(all.c_cc[VTIME], c.vtime);
}

// The names become part of the test names, so they must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, SerialPortLine,
    ::testing::Values(LineCase{"HostLine", 17, 0, DataBits::kEight, Parity::kNone, StopBits::kOne,
                               false, -1, 115200, CS8, 1, 0},
                      LineCase{"PrinterLine", 16, 0, DataBits::kEight, Parity::kNone,
                               StopBits::kOne, false, 200, 57600, CS8, 0, 2},
                      LineCase{"Fastest7E2Echo", 19, 0, DataBits::kSeven, Parity::kEven,
                               StopBits::kTwo, true, 0, 460800, CS7, 0, 0},
                      LineCase{"Slowest6O1", 1, 0, DataBits::kSix, Parity::kOdd, StopBits::kOne,
                               false, 50, 50, CS6, 0, 0},
                      LineCase{"Custom5N2", 0, 250000, DataBits::kFive, Parity::kNone,
                               StopBits::kTwo, false, 25500, 250000, CS5, 0, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPort, SettersReconfigureAnOpenLine) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath(), SerialPort::kBaud115200);
  ASSERT_TRUE(port.open());

  // Each setter on an open line takes effect at once, so the kernel's view is read back straight
  // after the call.
  port.setBaudRate(19);
  EXPECT_EQ(settingsOf(pty.slavePath()).c_ospeed, 460800u);
  port.setCustomBaudRate(250000);
  EXPECT_EQ(settingsOf(pty.slavePath()).c_ospeed, 250000u);
  // Speed index 0 is accepted and stands for speed 0. It stays set for the rest of the test, which
  // is why 0 is expected again after the refused format.
  port.setBaudRate(0);
  EXPECT_EQ(settingsOf(pty.slavePath()).c_ospeed, 0u);
  port.setDataBits(DataBits::kEight);
  port.setStopBits(StopBits::kTwo);
  port.setEcho(true);
  termios2 tio = settingsOf(pty.slavePath());
  expectRawLine(tio);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  EXPECT_TRUE(tio.c_lflag & ECHO);

  // Format values are stored; an invalid one is refused by the open line
  // and leaves it as it was.
  port.setDataBits(DataBits::kSeven);
  port.setParity(Parity::kOdd);
  // Starts from the kernel's own settings. Seven bits with odd parity can only be seen in the
  // computed copy, since the pseudo-terminal would not report them.
  termios2 computed = tio;
  ASSERT_TRUE(port.fillTermios(computed));
  EXPECT_EQ(computed.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_EQ(computed.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB | PARODD));
  port.setDataBits(static_cast<DataBits>(9));
  // Refusing the format returns false but neither closes the port nor changes the speed already in
  // force.
  EXPECT_FALSE(port.configureTermios());
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(settingsOf(pty.slavePath()).c_ospeed, 0u);
  port.setDataBits(DataBits::kEight);

  // The read timeout is fixed while the line is open.
  port.setTimeout(0);
  EXPECT_EQ(port.timeout(), -1);
  // Changing the echo makes the port configure the line again, so a timeout wrongly stored by the
  // call above would now show up in VMIN and VTIME.
  port.setEcho(false);
  tio = settingsOf(pty.slavePath());
  EXPECT_EQ(tio.c_cc[VMIN], 1);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_FALSE(tio.c_lflag & ECHO);
}

TEST(SerialPort, TimeoutSetterBounds) {
  SerialPort port("/nonexistent", SerialPort::kBaud115200);
  EXPECT_EQ(port.timeout(), -1);
  // The steps run on one port, so a refused value shows as the one before it: -2 leaves 25500 in
  // place. A value below a tenth of a second, such as 99, is stored as given.
  struct {
    int32_t set;
    int32_t expected;
  } steps[] = {{25500, 25500}, {25501, 25500}, {-2, 25500}, {0, 0}, {-1, -1}, {99, 99}};
  for (const auto& s : steps) {
    port.setTimeout(s.set);
    EXPECT_EQ(port.timeout(), s.expected) << "after setting " << s.set;
  }
}

TEST(SerialPort, UnknownSpeedIndexThrowsAndLeavesNothingOpen) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const std::string message =
      "baudRate passed to bool rs::SerialPort::configureTermios() unrecognized.";
  // 19 is the highest index used successfully in these tests, so 20 and -1 lie just outside the
  // range at either end.
  for (int index : {20, -1}) {
    SerialPort port(pty.slavePath(), index);
    // Counted after the port is constructed, so that only the effect of open() is measured.
    int before = openDescriptorCount();
    try {
      port.open();
      ADD_FAILURE() << "index " << index << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_FALSE(port.isOpen());
    // The exception leaves open() after the descriptor was obtained, so it has to be closed on
    // that path as well.
    EXPECT_EQ(openDescriptorCount(), before);
  }

  SerialPort open(pty.slavePath(), SerialPort::kBaud115200);
  ASSERT_TRUE(open.open());
  // On an open line the setter reconfigures immediately, so the exception comes from the setter
  // itself.
  EXPECT_THROW(open.setBaudRate(20), std::runtime_error);
}

TEST(SerialPort, FailedConfigurationClosesTheDescriptor) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // Each case has exactly one value outside its enum and keeps the others valid, so a failure
  // points to one check. Unlike an unknown speed index, these make open() return false without
  // throwing.
  struct {
    const char* what;
    DataBits dataBits;
    Parity parity;
    StopBits stopBits;
  } cases[] = {
      {"data bits", static_cast<DataBits>(4), Parity::kNone, StopBits::kOne},
      {"parity", DataBits::kEight, static_cast<Parity>(3), StopBits::kOne},
      {"stop bits", DataBits::kEight, Parity::kNone, static_cast<StopBits>(2)},
  };
  for (const auto& c : cases) {
    SerialPort port(pty.slavePath(), SerialPort::kBaud115200, c.dataBits, c.parity, c.stopBits);
    int before = openDescriptorCount();
    EXPECT_FALSE(port.open()) << c.what;
    EXPECT_FALSE(port.isOpen()) << c.what;
    EXPECT_EQ(openDescriptorCount(), before) << c.what;
  }

  // Not a terminal: the settings cannot be read.
  SerialPort notTty("/dev/null", SerialPort::kBaud115200);
  // The device itself can be opened, so the failure comes when a descriptor is already held, and
  // the count shows that it was released.
  int before = openDescriptorCount();
  EXPECT_FALSE(notTty.open());
  EXPECT_FALSE(notTty.isOpen());
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(SerialPort, ClosedPortRefusesEverything) {
  for (const char* path : {"", "/nonexistent/tty"}) {
    SerialPort port(path, SerialPort::kBaud115200);
    EXPECT_FALSE(port.open()) << path;
    EXPECT_FALSE(port.isOpen());
    // A refused read must leave the caller's string as it was.
    std::string out = "keep";
    EXPECT_EQ(port.read(out, 3), -1);
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(port.write("abc"), -1);
    EXPECT_EQ(port.write(std::vector<uint8_t>{1, 2}), -1);
    EXPECT_EQ(port.available(), -1);
    EXPECT_FALSE(port.waitReadable(0));
    EXPECT_FALSE(port.configureTermios());
  }

  // The skip stands here and not at the top, so the checks above, which need no terminal, run
  // everywhere.
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath(), SerialPort::kBaud115200);
  ASSERT_TRUE(port.open());
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.write("abc"), -1);
  // Waits briefly on the other end to show that the write refused after close() sent nothing.
  EXPECT_EQ(pty.read(1, 50), "");
}

TEST(SerialPort, DescriptorZeroCountsAsOpen) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // Standard input is saved and closed so that descriptor 0 is free for the port. It must be put
  // back before the test ends, as the rest of the process shares it.
  int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  {
    SerialPort port(pty.slavePath(), SerialPort::kBaud115200);
    bool opened = port.open();  // takes the lowest free descriptor, 0
    // EXPECT and not ASSERT inside this block: an early return would skip restoring standard
    // input.
    EXPECT_TRUE(opened);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.write("z"), 1);
  }
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  EXPECT_EQ(pty.read(1), "z");
}

TEST(SerialPort, MovesBytesUnchanged) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath(), SerialPort::kBaud115200);
  ASSERT_TRUE(port.open());

  // No output processing: no carriage return added to a line feed.
  EXPECT_EQ(port.write(std::string("a\nb\r\0", 5)), 5);
  EXPECT_EQ(port.write(std::vector<uint8_t>{0xFF, 0x0A}), 2);
  // Five bytes from the string write and two from the vector write arrive as one run of seven.
  EXPECT_EQ(pty.read(7), std::string("a\nb\r\0\xFF\n", 7));

  // No input processing, no signals, no flow control, no echo.
  const std::string in("\r\x03\x11\x13\x7F\x04z", 7);
  // A terminal with its usual settings would change or consume these bytes: carriage return
  // becomes line feed, 0x03 raises a signal, 0x11 and 0x13 control the flow, 0x7F erases and 0x04
  // ends the input.
  ASSERT_TRUE(pty.write(in));
  // A single read may return fewer bytes than were sent, so all seven must be waiting before the
  // one read below.
  ASSERT_TRUE(waitAvailable(port, 7));
  std::string out;
  EXPECT_EQ(port.read(out, 16), 7);
  EXPECT_EQ(out, in);
  EXPECT_EQ(pty.read(1, 50), "");
}

TEST(SerialPort, ShortAndEmptyReads) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  fr::test::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  {
    // Blocking line: one byte of three asked for.
    SerialPort port(pty.slavePath(), SerialPort::kBaud115200);
    ASSERT_TRUE(port.open());
    ASSERT_TRUE(pty.write("x"));
    std::string out = "previous";
    EXPECT_EQ(port.read(out, 3), 1);
    // The bytes read replace the earlier content of the string; they are not appended.
    EXPECT_EQ(out, "x");
  }
  {
    // Non-waiting line: nothing there returns 0 and keeps the earlier bytes.
    SerialPort port(pty.slavePath(), SerialPort::kBaud115200);
    // Set before open(), giving a line whose reads return at once.
    port.setTimeout(0);
    ASSERT_TRUE(port.open());
    std::string out = "previous";
    EXPECT_EQ(port.read(out, 3), 0);
    EXPECT_EQ(out, "previous");
    EXPECT_FALSE(port.waitReadable(0));

    ASSERT_TRUE(pty.write("yz"));
    ASSERT_TRUE(port.waitReadable(2000));
    // waitReadable is satisfied by the first byte, so this waits for the second one too; otherwise
    // the read could return only one.
    ASSERT_TRUE(waitAvailable(port, 2));
    EXPECT_EQ(port.read(out, 3), 2);
    EXPECT_EQ(out, "yz");
  }
}

}  // namespace
