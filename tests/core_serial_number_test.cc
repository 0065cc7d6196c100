// Command 63 of the core worker: the factory serial number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "config/model_data.h"
#include "core/core_worker.h"
#include "core/status.h"
#include "fiscal/bytes.h"
#include "tables/cashier.h"
#include "tests/support/nv_board.h"
#include "tests/support/process_state.h"
#include "tests/support/register_fixture.h"

namespace fr {
namespace {

const std::string kKey = "0123456789ABCDEF";
constexpr uint32_t kAdminPassword = FISCAL_ADMIN_PASSWORD;
constexpr uint32_t kClerkPassword = 77;  // cashier 1, every right but 0x0020

constexpr auto header = testing::RegisterFixture::cashierHeader;

class SerialNumberTest : public ::testing::Test {
 protected:
  // The identity store and the status flags are shared by the whole process, so each test starts
  // from a reset and ends with one. The memory file is filled with 0xFF so that a byte written
  // outside the record shows.
  SerialNumberTest() {
    test::resetRegisterState();
    identityStore().setDeviceKey(kKey);
    EXPECT_TRUE(initCashierTable(nv_.board));
    Cashier clerk;
    clerk.number = 1;
    // 0x03FF without 0x0020 is 0x03DF: the one right missing is the one this command asks for.
    clerk.rights = 0x03FF & ~0x0020;
    clerk.password = kClerkPassword;
    clerk.name = "CLERK";
    EXPECT_TRUE(writeCashier(clerk));
    testing::writeFile(memoryPath(), std::string(4096, '\xFF'));
  }
  ~SerialNumberTest() override { test::resetRegisterState(); }

  std::string memoryPath() const { return nv_.dir.file("eeprom"); }

  // Each call gets a new worker, so what a second call knows of the first comes from the shared
  // state or the files. init is not run; the key stays the one the test set.
  CoreApiResult run(std::string payload) {
    CoreWorker core(nv_.board);
    CoreTransaction t;
    t.setCommand(63);
    t.setPayload(std::move(payload));
    return core.dispatch(t);
  }

  testing::NvBoard nv_;
};

// The codes show the order of the checks: header and cashier number (19), password (18), rights
// (16), then the ten digits (22).
TEST_F(SerialNumberTest, Refusals) {
  struct Case {
    const char* what;
    std::string payload;
    int code;
  };
  const std::vector<Case> cases = {
      {"shorter than the header", std::string(4, '\x14'), 19},
      {"cashier 21", header(21, 0) + "0123456789", 19},
      {"wrong password", header(20, kAdminPassword + 1) + "0123456789", 18},
      {"9 digits", header(20, kAdminPassword) + "012345678", 22},
      {"11 digits", header(20, kAdminPassword) + "01234567890", 22},
      {"no serial", header(20, kAdminPassword), 22},
      // The rights come before the digits are looked at.
      {"without 0x0020", header(1, kClerkPassword) + "01234X6789", 16},
      {"a letter", header(20, kAdminPassword) + "01234X6789", 22},
      {"a space", header(20, kAdminPassword) + "012345678 ", 22},
  };
  const std::string memory = testing::readFile(memoryPath());
  // The cases share one register. Had one of them set a serial number, the later ones with a valid
  // login would answer 24 instead of their own code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoreApiResult r = run(c.payload);
    EXPECT_EQ(r.code(), c.code);
    EXPECT_TRUE(r.data().empty());
  }
  EXPECT_EQ(testing::readFile(memoryPath()), memory);
  EXPECT_FALSE(identityStore().modelData()->isValid());
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kDeviceDataError));
}

TEST_F(SerialNumberTest, WritesTheSealedRecordAndPublishesIt) {
  CoreApiResult r = run(header(20, kAdminPassword) + "0123456789");
  EXPECT_EQ(r.code(), 0);
  EXPECT_TRUE(r.data().empty());

  // The expected record is sealed here with the same key and no name set, so the command has to
  // leave the default name in place too.
  ModelData expected;
  expected.setSerial("0123456789");
  ASSERT_TRUE(expected.seal(kKey));
  std::string memory = testing::readFile(memoryPath());
  ASSERT_EQ(memory.size(), 4096u);
  EXPECT_EQ(memory.substr(0, 48), expected.bytes());
  // Literal bytes, because a change in ModelData's layout would alter both sides of the comparison
  // above and go unseen there.
  EXPECT_EQ(memory.substr(0, 2), "\x13\x82");
  EXPECT_EQ(memory.substr(48), std::string(4096 - 48, '\xFF'));

  // The new record is in use at once, without a restart that reads the memory again.
  auto current = identityStore().modelData();
  EXPECT_EQ(*current, expected);
  EXPECT_EQ(current->serialText(), "0123456789");
  EXPECT_EQ(current->nameText(), ModelData::kDefaultName);
  EXPECT_TRUE(current->verify(kKey));
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kDeviceDataError));
}

TEST_F(SerialNumberTest, ASetSerialNumberIsNeverReplaced) {
  ASSERT_EQ(run(header(20, kAdminPassword) + "0123456789").code(), 0);
  const std::string memory = testing::readFile(memoryPath());
  // On a register without a serial number the empty, short and lettered tails would give 22, and
  // the clerk 16. Here both cashiers get 24 for each tail, so this check comes before those of the
  // rights and the digits.
  for (const std::string& tail :
       {std::string(), std::string("12"), std::string("9876543210"), std::string("ABCDEFGHIJ")}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(run(header(20, kAdminPassword) + tail).code(), 24);
    EXPECT_EQ(run(header(1, kClerkPassword) + tail).code(), 24);
  }
  EXPECT_EQ(testing::readFile(memoryPath()), memory);
  EXPECT_EQ(identityStore().modelData()->serialText(), "0123456789");
}

TEST_F(SerialNumberTest, FailedIdentityWriteRaisesTheDeviceDataFlag) {
  std::filesystem::remove(memoryPath());
  EXPECT_EQ(run(header(20, kAdminPassword) + "0123456789").code(), 25);
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kDeviceDataError));
  // The record is published only once it is written: after a failed write the store still has no
  // valid one, and the missing file is not created.
  EXPECT_FALSE(identityStore().modelData()->isValid());
  EXPECT_FALSE(std::filesystem::exists(memoryPath()));
}

// A first start whose new key could not be written leaves the register
// without one: a record sealed now would never verify with the key the
// next start draws, so the serial number waits for it.
TEST_F(SerialNumberTest, WithoutADeviceKeyTheSerialNumberWaits) {
  identityStore().setDeviceKey("");
  const std::string memory = testing::readFile(memoryPath());
  // The same code as for a failed write, but here the memory file is present and keeps its bytes.
  EXPECT_EQ(run(header(20, kAdminPassword) + "0123456789").code(), 25);
  EXPECT_EQ(testing::readFile(memoryPath()), memory);
  EXPECT_FALSE(identityStore().modelData()->isValid());
}

}  // namespace
}  // namespace fr
