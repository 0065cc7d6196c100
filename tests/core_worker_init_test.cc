// Start-up of the core: what init() leaves in the process-wide state.
#include <gtest/gtest.h>

#include "config/identity_store.h"
#include "config/settings.h"
#include "core/core_worker.h"
#include "core/status.h"
#include "sim/sim_board.h"
#include "tests/support/nv_board.h"
#include "tests/support/process_state.h"

namespace fr {
namespace {

const std::string kKey = "0123456789ABCDEF";
const std::string kResetStatus = std::string("\x00\x00\x00\x32", 4) + std::string(17, '\0');

class CoreInitTest : public ::testing::Test {
 protected:
  CoreInitTest() { test::resetProcessState(); }
  ~CoreInitTest() override { test::resetProcessState(); }

  // State a previous life of the process could have left.
  static void dirtyStatus() {
    FrStatus::setFlags(FrStatus::kShiftOpen | FrStatus::kPaperOut);
    FrStatus::setShiftNumber(5);
    FrStatus::setCash(100);
  }

  void init() {
    CoreWorker core(nv_.board);
    core.init();
  }

  std::string memoryPath() const { return nv_.dir.file("eeprom"); }

  testing::NvBoard nv_;
};

TEST_F(CoreInitTest, ResetsTheStatusAndLoadsTheIdentity) {
  ModelData model;
  model.setSerial("0123456789");
  ASSERT_TRUE(model.seal(kKey));
  std::string image = model.bytes();
  image.resize(4080, '\xFF');  // an erased registration record and key
  testing::writeFile(memoryPath(), image + std::string(16, '\xFF'));
  dirtyStatus();

  init();

  // The greeting found no printer on this board.
  std::string expected = kResetStatus;
  expected[1] = static_cast<char>(FrStatus::kPrinterSilent >> 8);
  EXPECT_EQ(FrStatus::statusBytes(), expected);
  EXPECT_EQ(FrStatus::cycleBytes(), std::string(24, '\0'));
  EXPECT_EQ(*identityStore().modelData(), model);
  EXPECT_FALSE(identityStore().regData()->isValid());
  // A fresh key is drawn, kept and written back.
  std::string key = identityStore().deviceKey();
  ASSERT_EQ(key.size(), 16u);
  EXPECT_NE(key, std::string(16, '\xFF'));
  EXPECT_EQ(testing::readFile(memoryPath()).substr(4080), key);
}

TEST_F(CoreInitTest, UnreadableIdentityMemoryRaisesTheDeviceDataFlag) {
  struct Case {
    const char* name;
    bool present;
    size_t size;  // of the memory file when present
  };
  const Case cases[] = {
      {"missing", false, 0},
      {"model record only", true, 100},  // no registration record, no key
      {"no key", true, 2000},            // both records, no key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::resetProcessState();
    if (c.present) testing::writeFile(memoryPath(), std::string(c.size, '\xFF'));
    dirtyStatus();
    init();
    EXPECT_EQ(FrStatus::flags(), FrStatus::kDeviceDataError | FrStatus::kPrinterSilent);
    EXPECT_EQ(FrStatus::shiftNumber(), 0);
    EXPECT_EQ(identityStore().deviceKey(), "");
  }
}

TEST_F(CoreInitTest, BindsTheSettingsToTheBoard) {
  testing::writeFile(nv_.board.nvPath("FR_SETTINGS"), "\x03");
  testing::writeFile(memoryPath(), std::string(4096, '\xFF'));
  init();
  EXPECT_EQ(settingsStore().get().roundingMode, 3);
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kDeviceDataError));
}

}  // namespace
}  // namespace fr
