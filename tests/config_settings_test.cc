/*
 * Checks the register's settings and the printer settings, both as files on the board and as
 * values set by id. The register's settings go through the process-wide settingsStore(), which
 * caches them: get() answers from the cache, save() writes the file and then the cache, and
 * reload() reads the file again. Printer settings are read from their file on request. Since the
 * store outlives a test, the fixture binds it to a fresh board and resets it at the end.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sim/sim_board.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : board_(dir_.path()) {
    // Saving does not create this directory; without it every save fails, which
    // FailedSaveKeepsTheCache makes use of.
    std::filesystem::create_directory(dir_.path() + "nv");
    settingsStore().bind(&board_);
  }
  // Runs before the members are destroyed, while the board given to bind() still exists.
  ~SettingsTest() override { settingsStore().reset(); }

  testing::TempDir dir_;
  SimBoard board_;
};

TEST_F(SettingsTest, RoundingModeDefaultsToZeroAndIsSavedAsOneByte) {
  EXPECT_EQ(settingsStore().get().roundingMode, 0);
  FrSettings s = settingsStore().get();
  ASSERT_TRUE(s.setById(1, "\x01"));
  ASSERT_TRUE(settingsStore().save(s));
  EXPECT_EQ(testing::readFile(board_.nvPath("FR_SETTINGS")), "\x01");
  EXPECT_EQ(currentRoundingMode(), 1);
}

TEST_F(SettingsTest, DeviceSettingIds) {
  FrSettings s;
  EXPECT_FALSE(s.setById(2, "\x01"));
  EXPECT_FALSE(s.setById(1, ""));
  // The setting is one byte wide: 0x07 is taken and the rest ignored, while an empty value is
  // refused.
  EXPECT_TRUE(s.setById(1, "\x07\x08"));
  EXPECT_EQ(s.valueById(1), "\x07");
  EXPECT_EQ(s.valueById(2), "");
}

TEST_F(SettingsTest, CacheIsKeptUntilReload) {
  // This first get() fills the cache; the file is then changed behind the store's back.
  EXPECT_EQ(settingsStore().get().roundingMode, 0);
  testing::writeFile(board_.nvPath("FR_SETTINGS"), "\x01");
  EXPECT_EQ(settingsStore().get().roundingMode, 0);
  FrSettings s = settingsStore().reload();
  EXPECT_EQ(s.roundingMode, 1);
  EXPECT_EQ(settingsStore().get().roundingMode, 1);
}

TEST_F(SettingsTest, FailedSaveKeepsTheCache) {
  std::filesystem::remove_all(dir_.path() + "nv");
  FrSettings s;
  s.roundingMode = 1;
  EXPECT_FALSE(settingsStore().save(s));
  // The value that could not be written must not take effect either.
  EXPECT_EQ(settingsStore().get().roundingMode, 0);
}

TEST_F(SettingsTest, PrinterSettingsDefaultsAndFile) {
  PrinterSettings p = PrinterSettings::load(board_);
  EXPECT_EQ(p.paperWidth, 60);
  EXPECT_EQ(p.flags, 0u);
  ASSERT_TRUE(p.setById(2, std::string("\x01\x00\x00\x00", 4)));
  // The file is the width byte, 0x3C = 60, followed by the four bytes of the flags.
  ASSERT_TRUE(p.save(board_));
  EXPECT_EQ(testing::readFile(board_.nvPath("PRINTER_SETTINGS")),
            std::string("\x3C\x01\x00\x00\x00", 5));
  EXPECT_EQ(PrinterSettings::load(board_), p);
}

TEST_F(SettingsTest, StoreReadsPrinterSettingsAfresh) {
  EXPECT_EQ(settingsStore().printerSettings().flags, 0u);
  testing::writeFile(board_.nvPath("PRINTER_SETTINGS"), std::string("\x3C\x01\x00\x00\x00", 5));
  EXPECT_EQ(settingsStore().printerSettings().flags, PrinterSettings::kLongItemLayout);
}

TEST_F(SettingsTest, ShortPrinterSettingsFileGivesWidthOnly) {
  // 0x50 = 80. The file ends before the flags, which keep their default.
  testing::writeFile(board_.nvPath("PRINTER_SETTINGS"), "\x50");
  PrinterSettings p = PrinterSettings::load(board_);
  EXPECT_EQ(p.paperWidth, 80);
  EXPECT_EQ(p.flags, 0u);
}

TEST_F(SettingsTest, PrinterSettingIds) {
  PrinterSettings p;
  EXPECT_FALSE(p.setById(2, "\x01\x02\x03"));  // flags need four bytes
  EXPECT_EQ(p.flags, 0u);
  EXPECT_FALSE(p.setById(3, "\x01"));
  EXPECT_FALSE(p.setById(1, ""));
  EXPECT_TRUE(p.setById(1, "\x50"));
  EXPECT_EQ(p.valueById(1), "\x50");
  // Four bytes are used and the fifth is dropped.
  EXPECT_TRUE(p.setById(2, "\x04\x03\x02\x01\xFF"));
  EXPECT_EQ(p.valueById(2), "\x04\x03\x02\x01");
  EXPECT_EQ(p.valueById(9), "");
}

}  // namespace
}  // namespace fr
