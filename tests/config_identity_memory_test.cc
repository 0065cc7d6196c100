/*
 * Checks loading, writing, erasing and dumping of the 4096-byte identity memory, which the
 * simulated board keeps as a file. The tests fix its layout: the 48-byte model record at 0, the
 * 968-byte registration record at 48 and the 16-byte device key at 4080. loadIdentity brings all
 * three into an IdentityStore and makes a key where the memory is erased, while the read and write
 * functions handle one record each. A test prepares the raw file, calls one of these functions and
 * compares the file, the store or the captured output.
 */
#include "config/identity_memory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sim/sim_board.h"
#include "tests/support/temp_dir.h"

namespace fr {
namespace {

// Sixteen bytes, the exact room between offset 4080 and the end of the memory.
const std::string kKey = "0123456789ABCDEF";

class IdentityMemoryTest : public ::testing::Test {
 protected:
  IdentityMemoryTest() : board_(dir_.path()) {}

  // No file exists here until a test writes one, and that is how the tests get a board without a
  // memory.
  std::string memoryPath() const { return dir_.file("eeprom"); }
  std::string memory() const { return testing::readFile(memoryPath()); }
  void setMemory(const std::string& bytes) { testing::writeFile(memoryPath(), bytes); }
  void eraseMemory() { setMemory(std::string(4096, '\xFF')); }

  // board_ takes its path from dir_, so the order of these two members matters.
  testing::TempDir dir_;
  SimBoard board_;
  IdentityStore store_;
};

TEST_F(IdentityMemoryTest, ErasedMemoryGivesInvalidRecordsAndANewKey) {
  eraseMemory();
  IdentityLoad load = loadIdentity(board_, store_);
  EXPECT_TRUE(load.ok());

  // The records load although they are invalid. The serial has no zero byte to end it and gives
  // all ten 0xFF bytes, whereas the equally erased name reads as empty.
  auto model = store_.modelData();
  EXPECT_EQ(model->modelCode(), 0xFFFF);
  EXPECT_EQ(model->serialText(), std::string(10, '\xFF'));
  EXPECT_EQ(model->nameText(), "");
  EXPECT_EQ(model->sealValue(), 0xFFFFFFFFu);
  EXPECT_FALSE(model->isValid());
  EXPECT_FALSE(store_.regData()->isValid());

  // The new key is not known in advance, so it is checked for its size, for not being the erased
  // pattern and for being the same in the store and in the memory.
  std::string key = store_.deviceKey();
  ASSERT_EQ(key.size(), 16u);
  EXPECT_NE(key, std::string(16, '\xFF'));
  std::string after = memory();
  ASSERT_EQ(after.size(), 4096u);
  EXPECT_EQ(after.substr(4080), key);
  EXPECT_EQ(after.substr(0, 4080), std::string(4080, '\xFF'));  // nothing else written
}

TEST_F(IdentityMemoryTest, StoredRecordsAndKeyAreLoaded) {
  ModelData model;
  model.setSerial("0123456789");
  ASSERT_TRUE(model.seal(kKey));
  RegData reg;
  reg.setRegistrationNumber("0000000001");
  reg.setRegistrationTime(1000);
  // The records take 48 + 968 = 1016 bytes; the filler reaches to 4080, and the key completes the
  // 4096.
  std::string image = model.bytes() + reg.bytes();
  image.resize(4080, '\xFF');
  image += kKey;
  setMemory(image);

  EXPECT_TRUE(loadIdentity(board_, store_).ok());
  EXPECT_EQ(store_.deviceKey(), kKey);
  EXPECT_EQ(store_.modelData()->bytes(), model.bytes());
  // The model was sealed with kKey, so this holds only if both the record and the key came through
  // unchanged.
  EXPECT_TRUE(store_.modelData()->verify(store_.deviceKey()));
  EXPECT_EQ(store_.regData()->bytes(), reg.bytes());
  EXPECT_EQ(memory(), image);  // a key in place is kept
}

TEST_F(IdentityMemoryTest, RecordsAreWrittenAtTheirOffsets) {
  eraseMemory();
  ModelData model;
  model.setSerial("0123456789");
  RegData reg;
  reg.setTaxpayerNumber("771234567890");
  ASSERT_TRUE(writeModelData(board_, model));
  ASSERT_TRUE(writeRegData(board_, reg));
  std::string image = memory();
  EXPECT_EQ(image.substr(0, 48), model.bytes());
  EXPECT_EQ(image.substr(48, 968), reg.bytes());
  // 1016 + 3080 = 4096: neither write touches a byte after the registration record, the key's
  // place included.
  EXPECT_EQ(image.substr(1016), std::string(3080, '\xFF'));

  ModelData readModel;
  RegData readReg;
  ASSERT_TRUE(readModelData(board_, &readModel));
  ASSERT_TRUE(readRegData(board_, &readReg));
  EXPECT_EQ(readModel.bytes(), model.bytes());
  EXPECT_EQ(readReg.bytes(), reg.bytes());
}

TEST_F(IdentityMemoryTest, MissingOrShortMemoryFailsTheLoad) {
  struct Case {
    const char* what;
    int size;  // -1: no memory at all
    bool key, model, reg;
  };
  // 100 bytes hold the model record but not the registration record, which ends at 1016; 1016
  // bytes hold both but not the key at 4080. The missing memory has to come first, since the later
  // cases leave their file on the shared board.
  const Case cases[] = {
      {"missing", -1, false, false, false},
      {"short", 100, false, true, false},
      {"without key", 1016, false, true, true},
  };
  for (const Case& c : cases) {
    // A new store for each case, so that nothing loaded by an earlier one can show up in the
    // checks.
    IdentityStore store;
    if (c.size >= 0) {
      ModelData model;
      model.setSerial("0123456789");
      // The model is left unsealed and so is not valid; modelLoaded tells only that the record
      // could be read.
      std::string image = model.bytes() + RegData().bytes();
      image.resize(static_cast<size_t>(c.size), '\0');
      setMemory(image);
    }
    IdentityLoad load = loadIdentity(board_, store);
    EXPECT_EQ(load.keyLoaded, c.key) << c.what;
    EXPECT_EQ(load.modelLoaded, c.model) << c.what;
    EXPECT_EQ(load.regLoaded, c.reg) << c.what;
    EXPECT_FALSE(load.ok()) << c.what;
    // A key is made for an erased place, not for one that cannot be read: the store's key stays
    // empty.
    EXPECT_EQ(store.deviceKey(), "") << c.what;
    EXPECT_EQ(store.modelData()->serialText(), c.model ? "0123456789" : "") << c.what;
  }
}

TEST_F(IdentityMemoryTest, AccessWithoutMemoryFails) {
  ModelData m;
  m.setSerial("0123456789");
  RegData r;
  EXPECT_FALSE(readModelData(board_, &m));
  EXPECT_EQ(m.serialText(), "0123456789");  // left as it was
  EXPECT_FALSE(readRegData(board_, &r));
  EXPECT_FALSE(writeModelData(board_, m));
  EXPECT_FALSE(writeRegData(board_, r));
  EXPECT_FALSE(board_.exists(memoryPath()));  // never created
}

TEST_F(IdentityMemoryTest, EraseFillsTheMemoryWithFF) {
  std::string image(4096, '\0');
  // 7 is odd, so i * 7 modulo 256 runs through all byte values in every 256 bytes, and the erase
  // is tried on each of them.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  setMemory(image);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(eraseIdentityMemory(board_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(memory(), std::string(4096, '\xFF'));
}

TEST_F(IdentityMemoryTest, DumpReadsAndChangesNothing) {
  std::string image(4096, '\x5A');
  setMemory(image);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(dumpIdentityMemory(board_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(memory(), image);
}

TEST_F(IdentityMemoryTest, ServiceModesWithoutMemoryPrintOneLine) {
  for (bool erase : {true, false}) {
    ::testing::internal::CaptureStdout();
    // Here the lack of a memory is a false result, while runRegister still ends with status 0 in
    // the same situation.
    EXPECT_FALSE(erase ? eraseIdentityMemory(board_) : dumpIdentityMemory(board_));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_FALSE(board_.exists(memoryPath()));
  }
}

}  // namespace
}  // namespace fr
