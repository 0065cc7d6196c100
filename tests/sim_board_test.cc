// The simulated board's card: a card taken out while the register runs
// fails every I/O, as the device's card would.
#include "sim/sim_board.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "storage/sd_card.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

// A board in a fresh directory whose card holds an archive and is mounted.
struct MountedCard {
  MountedCard() : board(dir.path()) {
    fs::create_directory(card());
    testing::writeFile(file("V0XD24TX"), "0123456789");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(mountCard(board));
    ::testing::internal::GetCapturedStdout();
  }

  std::string card() const { return dir.file("card"); }
  std::string file(const std::string& name) const { return card() + "/" + name; }

  testing::TempDir dir;
  SimBoard board;
};

TEST(SimBoardCard, APulledCardFailsItsOpenFilesAndStaysOutWhenPutBack) {
  struct Case {
    const char* how;
    std::function<void(const std::string& card)> pull;
    std::function<void(const std::string& card)> putBack;
  };
  const Case cases[] = {
      {"moved away and back", [](const std::string& card) { fs::rename(card, card + ".out"); },
       [](const std::string& card) { fs::rename(card + ".out", card); }},
      {"removed, then a copy put in",
       [](const std::string& card) {
         fs::copy(card, card + ".copy");
         fs::remove_all(card);
       },
       [](const std::string& card) { fs::rename(card + ".copy", card); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    MountedCard m;
    auto opened = m.board.open(m.file("V0XD24TX"), FileMode::kUpdate);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->write(0, "ab"));

    c.pull(m.card());
    std::string bytes;
    EXPECT_FALSE(opened->write(2, "cd"));
    EXPECT_FALSE(opened->read(0, 4, &bytes));
    c.putBack(m.card());
    EXPECT_FALSE(opened->write(4, "ef"));
    EXPECT_FALSE(opened->read(0, 4, &bytes));
    EXPECT_EQ(m.board.open(m.file("V0XD24TX"), FileMode::kRead), nullptr);
    // Nothing reached the card after it was pulled.
    EXPECT_EQ(testing::readFile(m.file("V0XD24TX")), "ab23456789");
  }
}

TEST(SimBoardCard, EveryCardOperationFailsOnceTheCardIsOut) {
  MountedCard m;
  auto opened = m.board.open(m.file("V0XD24TX"), FileMode::kUpdate);
  ASSERT_NE(opened, nullptr);
  std::string bytes;
  EXPECT_TRUE(opened->read(0, 4, &bytes));
  EXPECT_EQ(bytes, "0123");
  EXPECT_GT(m.board.cardAvailableBytes(), 0u);

  // A new, empty card in its place is not the card mounted.
  fs::remove_all(m.card());
  fs::create_directory(m.card());
  bytes = "kept";
  EXPECT_FALSE(opened->read(0, 4, &bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(opened->write(0, "XX"));
  EXPECT_FALSE(opened->flush());
  EXPECT_FALSE(opened->sync());
  uint64_t size = 0;
  EXPECT_FALSE(opened->size(&size));
  EXPECT_FALSE(opened->truncate(2));
  EXPECT_EQ(m.board.open(m.file("NEW"), FileMode::kCreate), nullptr);
  EXPECT_FALSE(fs::exists(m.file("NEW")));
  testing::writeFile(m.file("V0XD24TX"), "on the new card");
  EXPECT_FALSE(m.board.exists(m.file("V0XD24TX")));
  EXPECT_FALSE(m.board.remove(m.file("V0XD24TX")));
  EXPECT_FALSE(m.board.syncDirectory(m.board.paths().mountPoint));
  EXPECT_EQ(m.board.cardAvailableBytes(), 0u);
  // The mount stays, as on the device: the register does not watch.
  EXPECT_TRUE(m.board.isMounted());
}

// The card's free space is the smaller of what its capacity leaves and
// what the file system holding DIR/card/ has free: on a full disk the card
// is full too.
TEST(SimBoardCard, FreeSpaceIsAlsoTheFileSystemsFreeSpace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::TempDir dir;
  std::string output;
  std::string report;
  ASSERT_TRUE(testing::inPrivateMountNamespace(
      [&] {
        const std::string card = dir.file("card");
        fs::create_directory(card);
        if (mount("none", card.c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("no tmpfs");
        SimBoard board(dir.path());
        if (!mountCard(board)) return std::string("not mounted");
        testing::writeFile(card + "/V0XD24TX", std::string(300000, 'x'));
        std::string figures;
        // The default capacity of a gigabyte, then one below the free space.
        for (const char* capacity : {"", "500000"}) {
          if (*capacity != '\0') testing::writeFile(dir.file("card.size"), capacity);
          figures += std::to_string(board.cardAvailableBytes()) + " " +
                     std::to_string(fs::space(card).available) + ";";
        }
        return figures;
      },
      &output, &report));
  unsigned long long card = 0, free = 0, capped = 0, freeThen = 0;
  ASSERT_EQ(std::sscanf(report.c_str(), "%llu %llu;%llu %llu;", &card, &free, &capped, &freeThen),
            4)
      << report;
  EXPECT_EQ(card, free);
  EXPECT_LT(free, 1048576u - 300000u + 1);
  EXPECT_EQ(capped, 200000u);
  EXPECT_EQ(freeThen, free);
}

TEST(SimBoardCard, FilesOffTheCardDoNotDependOnIt) {
  MountedCard m;
  fs::rename(m.card(), m.card() + ".out");
  fs::create_directory(m.dir.file("nv"));
  auto file = m.board.open(m.dir.file("nv/SETTINGS"), FileMode::kCreate);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->write(0, "x"));
  EXPECT_TRUE(m.board.syncDirectory(m.dir.file("nv/")));
}

}  // namespace
}  // namespace fr
