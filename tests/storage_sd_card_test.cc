/*
 * Checks how a card is detected, mounted, measured and turned into an archive path, through the
 * free functions that take a board. The first fixture drives them over a simulated board whose
 * card is a directory in a temporary folder, with a recording wrapper that logs the mounts. The
 * Linux tests put a subclass between the real board and the shell, so the commands and their order
 * can be compared even when nothing is run. The last two tests make or attempt real mounts, so
 * they need root and run inside a private mount namespace.
 */
#include "storage/sd_card.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "board/linux_board.h"
#include "sim/sim_board.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/recording_board.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

// The expected values are the tenths, rounded down, times eight: 1000009 gives 100000 * 8 =
// 800000, and one byte more gives 100001 * 8 = 800008. Below ten bytes nothing is usable. The
// UINT64_MAX row fails if the multiplication is done before the division, because the product
// would overflow.
TEST(SdCard, UsableBytesAreFourFifthsInWholeEightByteUnits) {
  struct Case {
    uint64_t available;
    uint64_t usable;
  };
  for (Case c : std::vector<Case>{{1000000, 800000},
                                  {1000009, 800000},
                                  {1000010, 800008},
                                  {9, 0},
                                  {0, 0},
                                  {UINT64_MAX, UINT64_MAX / 10 * 8}}) {
    EXPECT_EQ(usableBytes(c.available), c.usable) << c.available;
  }
}

// The fixture starts without a card, and a test that wants one calls makeCard first. The members
// must stay in this order: sim_ is built from the path of dir_, and board_ wraps sim_.
class SimCardTest : public ::testing::Test {
 protected:
  SimCardTest() : sim_(dir_.path()), board_(sim_) {}

  void makeCard() { std::filesystem::create_directory(dir_.path() + "card"); }

  testing::TempDir dir_;
  SimBoard sim_;
  testing::RecordingBoard board_;
};

TEST_F(SimCardTest, NoCardDirectoryMeansNoCard) {
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(mountCard(board_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NO SD CARD\n");
  EXPECT_EQ(archivePath(board_), "");
  EXPECT_EQ(availableBytes(board_), 0u);
  // The empty log shows that the missing card was noticed before any mount was tried.
  EXPECT_TRUE(board_.log().empty());
}

TEST_F(SimCardTest, MountsOnceAndThenFindsTheVolumeMounted) {
  makeCard();
  EXPECT_EQ(archivePath(board_), "");  // present but not mounted yet
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(mountCard(board_));
  EXPECT_TRUE(mountCard(board_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Mounted by the first call alone, and never through the shell.
  EXPECT_EQ(board_.log(), std::vector<std::string>{"mount"});
  EXPECT_EQ(archivePath(board_), dir_.path() + "card/V0XD24TX");
}

TEST_F(SimCardTest, FreeSpaceIsCapacityLessTheFilesOnTheCard) {
  makeCard();
  ASSERT_TRUE(mountCard(board_));
  EXPECT_EQ(sim_.cardAvailableBytes(), 1073741824u);
  testing::writeFile(dir_.path() + "card.size", "100000\n");
  std::filesystem::create_directory(dir_.path() + "card/sub");
  testing::writeFile(dir_.path() + "card/V0XD24TX", std::string(37000, 'a'));
  testing::writeFile(dir_.path() + "card/sub/x", std::string(3000, 'b'));
  // 100000 - 37000 - 3000 = 60000, so files in subdirectories count too; four fifths of that is
  // the 48000 below.
  EXPECT_EQ(sim_.cardAvailableBytes(), 60000u);
  EXPECT_EQ(availableBytes(board_), 48000u);
  // The files now add up to 110000 bytes on a card of 100000, so an unsigned subtraction without a
  // check would wrap to a huge free space.
  testing::writeFile(dir_.path() + "card/y", std::string(70000, 'c'));
  EXPECT_EQ(availableBytes(board_), 0u);  // a full card
}

// The card directory is there and could be measured, but without a call of mountCard it must count
// as no space.
TEST_F(SimCardTest, NothingIsAvailableWhileUnmounted) {
  makeCard();
  EXPECT_EQ(availableBytes(board_), 0u);
}

// The real board with its paths in a temporary directory; shell commands are
// logged before they run, and with fakeShell they only are logged. The
// file system check only is logged and gives checkStatus and checkReport
// (by default a card that was unmounted cleanly).
class TestLinuxBoard : public LinuxBoard {
 public:
  explicit TestLinuxBoard(BoardPaths paths, bool fakeShell = false)
      : LinuxBoard(std::move(paths)), fakeShell_(fakeShell) {}

  int runShell(const std::string& command) override {
    commands.push_back(command);
    // The 1 stands for a failed command, so with fakeShell a mount never succeeds and mountCard
    // ends with its error line.
    return fakeShell_ ? 1 : LinuxBoard::runShell(command);
  }
  int runShellReading(const std::string& command, std::string* output) override {
    commands.push_back(command);
    *output = checkReport;
    return checkStatus;
  }

  // Both overrides append here, so the order of the check and the mount can be compared in one
  // list.
  std::vector<std::string> commands;
  int checkStatus = 0;
  std::string checkReport = "fsck.fat 4.2 (2021-01-31)\n";

 private:
  bool fakeShell_;
};

// Only builds the paths and creates nothing; each test makes the parts it wants present. The mount
// point is passed with its final slash, since the archive name is expected directly after it.
BoardPaths cardPaths(const testing::TempDir& dir, const std::string& mountPoint) {
  BoardPaths paths;
  paths.cardDevice = dir.path() + "device";
  paths.mountPoint = dir.path() + mountPoint;
  paths.nvDir = dir.path() + "nv/";
  return paths;
}

TEST(LinuxCard, MissingDeviceOrMountPointStopsBeforeAnyMount) {
  testing::TempDir dir;
  TestLinuxBoard noDevice(cardPaths(dir, "sd/"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(mountCard(noDevice));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NO SD CARD\n");

  // An ordinary directory is enough to pass as a present device. It is made only now because the
  // first board had to find none. For the second board the parent of the mount point is absent, so
  // the mount point cannot be made.
  std::filesystem::create_directory(dir.path() + "device");
  TestLinuxBoard noParent(cardPaths(dir, "missing/sd/"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(mountCard(noParent));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NO MOUNT POINT\n");
  EXPECT_TRUE(noDevice.commands.empty());
  EXPECT_TRUE(noParent.commands.empty());
}

TEST(LinuxCard, MakesTheMountPointAndChecksTheFileSystemBeforeTheMountCommand) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() + "device");
  TestLinuxBoard board(cardPaths(dir, "sd/"), /*fakeShell=*/true);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(mountCard(board));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SD CARD MOUNT ERROR\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "sd"));
  // The check must come first, as it may repair the volume, which must not be mounted meanwhile.
  // The 2>&1 brings its error messages into the report too.
  EXPECT_EQ(board.commands, (std::vector<std::string>{"fsck.fat -a " + dir.path() + "device 2>&1",
                                                      "mount -t vfat " + dir.path() + "device " +
                                                          dir.path() + "sd/ -o sync"}));
  EXPECT_FALSE(board.isMounted());
  EXPECT_EQ(archivePath(board), "");
}

// What the check says goes into one line before the mount, and only when
// it is more than a stop without an unmount leaves; the mount is tried
// whatever it found.
TEST(LinuxCard, ACheckThatFoundSomethingIsOneLineBeforeTheMount) {
  const std::string unclean =
      "fsck.fat 4.2 (2021-01-31)\n"
      "Dirty bit is set. Fs was not properly unmounted and some data may be corrupt.\n"
      " Automatically removing dirty bit.\n"
      "\n*** Filesystem was changed ***\nWriting changes.\n";
  struct Case {
    int status;
    std::string report;
    std::string line;
  };
  // Status 1 with only the dirty bit text stays silent; a further finding is printed with its
  // lines trimmed and joined by spaces. Other failing statuses are named in the line, and the
  // version banner is dropped. 127 is what a shell returns for a command it cannot find.
  const Case cases[] = {
      {1, unclean, ""},
      {1, unclean + "/V0XD24TX\n  Truncating file to 40000 bytes.\n",
       "SD CARD CHECK: /V0XD24TX Truncating file to 40000 bytes.\n"},
      {6, "fsck.fat 4.2 (2021-01-31)\nopen: No such device\n",
       "SD CARD CHECK FAILED (6): open: No such device\n"},
      {127, "sh: 1: fsck.fat: not found\n",
       "SD CARD CHECK FAILED (127): sh: 1: fsck.fat: not found\n"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() + "device");
    TestLinuxBoard board(cardPaths(dir, "sd/"), /*fakeShell=*/true);
    board.checkStatus = c.status;
    board.checkReport = c.report;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(mountCard(board));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line + "SD CARD MOUNT ERROR\n")
        << c.report;
    // Two commands in each case: the mount follows even a check that failed or could not start.
    EXPECT_EQ(board.commands.size(), 2u);
  }
}

class LinuxCardAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    std::filesystem::create_directory(dir_.path() + "device");  // no block device: mount fails
    std::filesystem::create_directory(dir_.path() + "sd");
  }

  testing::TempDir dir_;
};

TEST_F(LinuxCardAsRoot, FailingMountIsReportedOnce) {
  std::string output;
  std::string report;
  // The lambda returns its findings as one string, compared outside the namespace: not mounted,
  // two commands (check and mount), no archive path. The shell is not faked here, so the mount
  // command really fails.
  ASSERT_TRUE(testing::inPrivateMountNamespace(
      [&] {
        TestLinuxBoard board(cardPaths(dir_, "sd/"));
        bool mounted = mountCard(board);
        return std::to_string(mounted) + " " + std::to_string(board.commands.size()) + " [" +
               archivePath(board) + "]";
      },
      &output, &report));
  EXPECT_EQ(report, "0 2 []");
  EXPECT_EQ(output, "SD CARD MOUNT ERROR\n");
}

TEST_F(LinuxCardAsRoot, VolumeMountedByTheSystemIsUsedWithoutRunningAnything) {
  std::string output;
  std::string report;
  ASSERT_TRUE(testing::inPrivateMountNamespace(
      [&] {
        BoardPaths paths = cardPaths(dir_, "sd/");
        // Mounted directly, not through the board, so the board meets a volume it did not mount.
        // If this fails, the returned text makes the comparison of the report fail.
        if (mount("none", paths.mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
          return std::string("no tmpfs");
        TestLinuxBoard board(paths);
        bool mounted = mountCard(board);
        return std::to_string(mounted) + " " + std::to_string(board.commands.size()) + " " +
               archivePath(board) + " " + std::to_string(board.cardAvailableBytes()) + " " +
               std::to_string(availableBytes(board));
      },
      &output, &report));
  // Mounted with no command run, not even the check. The empty 1m tmpfs offers 1048576 bytes, of
  // which 104857 * 8 = 838856 are usable.
  EXPECT_EQ(report, "1 0 " + dir_.path() + "sd/V0XD24TX 1048576 838856");
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace fr
