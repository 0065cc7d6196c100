// The simulated board's card: a card taken out while the register runs
// fails every I/O, as the device's card would.
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "storage/sd_card.h"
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
