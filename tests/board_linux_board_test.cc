#include "board/linux_board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"

namespace fr {
namespace {

// The archive grows past 4 GiB over the years; on the 32-bit board every
// offset must still reach the right byte. The file is sparse, so the test
// costs no disk space.
TEST(LinuxBoardFile, OffsetsPastFourGiB) {
  testing::TempDir dir;
  BoardPaths paths;
  LinuxBoard board(paths);
  auto file = board.open(dir.file("archive"), FileMode::kCreate);
  ASSERT_NE(file, nullptr);

  constexpr uint64_t kFar = (uint64_t{5} << 30) + 3;  // 5 GiB + 3
  ASSERT_TRUE(file->write(kFar, "far"));
  ASSERT_TRUE(file->write(16, "near"));
  uint64_t size = 0;
  ASSERT_TRUE(file->size(&size));
  EXPECT_EQ(size, kFar + 3);

  std::string got;
  ASSERT_TRUE(file->read(kFar, 3, &got));
  EXPECT_EQ(got, "far");
  ASSERT_TRUE(file->read(kFar - (uint64_t{1} << 32), 3, &got));  // the wrapped offset
  EXPECT_EQ(got, std::string(3, '\0'));
  ASSERT_TRUE(file->read(16, 4, &got));
  EXPECT_EQ(got, "near");

  ASSERT_TRUE(file->truncate(kFar + 1));
  ASSERT_TRUE(file->size(&size));
  EXPECT_EQ(size, kFar + 1);
}

TEST(ClockCommand, DatesPast2038) {
  testing::ScopedTimeZone utc("UTC");
  EXPECT_EQ(clockCommand(1667986707), "date -s '2022-11-09 09:38:27' && hwclock -w");
  EXPECT_EQ(clockCommand(0x80000000u), "date -s '2038-01-19 03:14:08' && hwclock -w");
  EXPECT_EQ(clockCommand(0xFFFFFFFFu), "date -s '2106-02-07 06:28:15' && hwclock -w");
}

}  // namespace
}  // namespace fr
