/*
 * Checks that preparing a simulator directory builds the whole layout on the first start and keeps
 * existing data on later ones.
 */
#include "sim/sim_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

TEST(SimDirectory, FirstStartMakesTheWholeLayout) {
  testing::TempDir tmp;
  const std::string dir = tmp.file("a/b/register");
  std::string error;
  ASSERT_TRUE(prepareSimDirectory(dir, &error)) << error;

  // New memory is 4096 bytes of 0xFF. The check for eeprom.new below makes sure no second file
  // stays beside it.
  EXPECT_EQ(testing::readFile(dir + "/eeprom"), std::string(4096, '\xFF'));
  EXPECT_TRUE(fs::is_directory(dir + "/nv"));
  EXPECT_TRUE(fs::is_directory(dir + "/card"));
  EXPECT_FALSE(fs::exists(dir + "/eeprom.new"));
}

TEST(SimDirectory, LaterStartsKeepWhatIsThereAndLeaveATakenCardOut) {
  testing::TempDir tmp;
  const std::string dir = tmp.file("register");
  std::string error;
  ASSERT_TRUE(prepareSimDirectory(dir, &error)) << error;
  const std::string memory(4096, '\x11');
  testing::writeFile(dir + "/eeprom", memory);
  // Both directories are empty, so a plain remove works. Only nv is made again, because a missing
  // card means that it was taken out.
  fs::remove(dir + "/card");
  fs::remove(dir + "/nv");

  ASSERT_TRUE(prepareSimDirectory(dir, &error)) << error;
  EXPECT_EQ(testing::readFile(dir + "/eeprom"), memory);
  EXPECT_FALSE(fs::exists(dir + "/card"));
  EXPECT_TRUE(fs::is_directory(dir + "/nv"));
}

TEST(SimDirectory, ReportsWhatCannotBeMade) {
  testing::TempDir tmp;
  testing::writeFile(tmp.file("file"), "x");
  std::string error;
  // The parent is a regular file, so creating the directory fails whatever the user's permissions
  // are.
  EXPECT_FALSE(prepareSimDirectory(tmp.file("file/register"), &error));
  EXPECT_NE(error.find("file"), std::string::npos) << error;
}

}  // namespace
}  // namespace fr
