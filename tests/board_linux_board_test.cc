#include "board/linux_board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/le_bytes.h"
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

// A FAT volume in a file with one file on it whose cluster chain is one
// cluster longer than its size, as a power cut inside the kernel's cluster
// allocation leaves it: the check before the mount gives the file its chain
// back and frees the cluster, and a second check finds nothing more.
TEST(LinuxBoardCard, TheCheckBeforeTheMountMendsAChainLongerThanItsFile) {
  if (std::system(
          "{ command -v mkfs.vfat && command -v fsck.fat && command -v mcopy; } >/dev/null") != 0) {
    GTEST_SKIP() << "dosfstools and mtools are not installed (scripts/setup installs them)";
  }
  testing::TempDir dir;
  const std::string volume = dir.file("card.img");
  const std::string file = dir.file("V0XD24TX");
  testing::writeFile(file, std::string(5000, 'a'));  // three clusters of 2048 bytes
  ASSERT_EQ(std::system(("truncate -s 16M " + volume + " && mkfs.vfat -F 16 -s 4 " + volume +
                         " >/dev/null && mcopy -i " + volume + " " + file + " ::V0XD24TX")
                            .c_str()),
            0);
  // The file has clusters 2, 3 and 4, the first of the data area; the cut
  // left 4 linked to 5 and 5 marked as the chain's end, in both FATs.
  std::string bytes = testing::readFile(volume);
  const size_t sector = loadU16(bytes, 11);
  const size_t fatStart = loadU16(bytes, 14) * sector;
  const size_t fatSize = loadU16(bytes, 22) * sector;
  for (size_t fat = 0; fat < byteAt(bytes, 16); ++fat) {
    const size_t at = fatStart + fat * fatSize;
    ASSERT_EQ(loadU16(bytes, at + 2 * 4), 0xFFFFu);
    bytes.replace(at + 2 * 4, 4, testing::le16(5) + testing::le16(0xFFFF));
  }
  testing::writeFile(volume, bytes);

  BoardPaths paths;
  paths.cardDevice = volume;
  LinuxBoard board(paths);
  const CardCheck mended = board.checkCardFileSystem();
  EXPECT_EQ(mended.status, 1);
  EXPECT_EQ(mended.findings,
            "/V0XD24TX File size is 5000 bytes, cluster chain length is > 6144 bytes. "
            "Truncating file to 5000 bytes.");
  const CardCheck again = board.checkCardFileSystem();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.findings, "");
}

TEST(ClockCommand, DatesPast2038) {
  testing::ScopedTimeZone utc("UTC");
  EXPECT_EQ(clockCommand(1667986707), "date -s '2022-11-09 09:38:27' && hwclock -w");
  EXPECT_EQ(clockCommand(0x80000000u), "date -s '2038-01-19 03:14:08' && hwclock -w");
  EXPECT_EQ(clockCommand(0xFFFFFFFFu), "date -s '2106-02-07 06:28:15' && hwclock -w");
}

}  // namespace
}  // namespace fr
