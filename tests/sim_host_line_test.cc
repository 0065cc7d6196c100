// The simulator's relayed host line, on real pseudo-terminals.
#include "sim/host_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "serial/serialport.h"
#include "tests/support/fd_io.h"
#include "tests/support/line_settings.h"

namespace fr {
namespace {

// One side of a line as a plain program opens it: no terminal set-up.
class Side {
 public:
  explicit Side(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~Side() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(std::string_view bytes) { return test::writeAll(fd_, bytes); }
  std::string read(size_t n, int timeoutMs = 5000) { return test::readFor(fd_, n, timeoutMs); }

 private:
  int fd_;
};

std::string everyByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(HostLine, CarriesEveryByteUnchangedBothWays) {
  FR_SKIP_WITHOUT_LINE_SETTINGS();
  HostLine line;
  ASSERT_TRUE(line.ok()) << line.error();
  const std::string bytes = everyByteValue() + "\r\n\r" + everyByteValue();

  // The POS writes before the register has opened its side.
  Side pos(line.hostSide());
  ASSERT_TRUE(pos.write(bytes));
  rs::SerialPort port(line.registerSide(), rs::SerialPort::kBaud115200);
  ASSERT_TRUE(port.open());
  std::string got;
  while (got.size() < bytes.size() && port.waitReadable(5000)) {
    std::string chunk;
    if (port.read(chunk, bytes.size() - got.size()) <= 0) break;
    got += chunk;
  }
  EXPECT_EQ(got, bytes);

  ASSERT_EQ(port.write(bytes), static_cast<int>(bytes.size()));
  EXPECT_EQ(pos.read(bytes.size()), bytes);
  EXPECT_EQ(pos.read(1, 50), "");  // no echo of what the POS sent
}

TEST(HostLine, SurvivesEitherSideClosingAndReopening) {
  HostLine line;
  ASSERT_TRUE(line.ok()) << line.error();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Side pos(line.hostSide());
    Side reg(line.registerSide());
    ASSERT_TRUE(pos.write("ping"));
    EXPECT_EQ(reg.read(4), "ping");
    ASSERT_TRUE(reg.write("pong"));
    EXPECT_EQ(pos.read(4), "pong");
  }
}

}  // namespace
}  // namespace fr
