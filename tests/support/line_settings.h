// Serial line tests need terminals that take the kernel's extended line
// settings (TCGETS2 and TCSETS2), which the serial port is built on. The
// user-mode emulator that runs the board's cross-built tests on this machine
// does not implement them; such tests skip there, saying why.
#pragma once

#include <gtest/gtest.h>

namespace fr::test {

bool lineSettingsAvailable();

}  // namespace fr::test

// First statement of a test, or of its fixture's SetUp, that opens a serial
// port on a pseudo-terminal.
#define FR_SKIP_WITHOUT_LINE_SETTINGS()                                               \
  if (!::fr::test::lineSettingsAvailable())                                           \
  GTEST_SKIP() << "terminals here lack TCGETS2/TCSETS2 (user-mode emulator); serial " \
                  "line tests run natively and on the board"
