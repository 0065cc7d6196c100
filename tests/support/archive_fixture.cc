/*
 * Sets up and tears down the process-wide state and the simulated card that archive tests share.
 * The constructor resets that state before it publishes the identity, and mounts the card last, so
 * an archive can be opened afterwards. Stores go through the board and its faults, while the byte
 * helpers work on the files directly.
 */
#include "tests/support/archive_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/identity_store.h"
#include "config/settings.h"
#include "core/status.h"
#include "core/storage_startup.h"
#include "sim/sim_directory.h"
#include "storage/sd_card.h"
#include "tables/section.h"
#include "tests/support/process_state.h"

namespace fr::testing {

ArchiveFixture::ArchiveFixture() : sim(dir.path()), board(sim), maker(id) {
  std::string error;
  EXPECT_TRUE(prepareSimDirectory(dir.path(), &error)) << error;
  test::resetProcessState();
  identityStore().setDeviceKey(id.key);
  identityStore().publish(id.model);
  identityStore().publish(id.reg);
  settingsStore().bind(&board);
  EXPECT_TRUE(initSectionTable(board));
  EXPECT_TRUE(mountCard(board));
}

// The archive goes first, while the section table and the device status it was used with are still
// in place.
ArchiveFixture::~ArchiveFixture() {
  archive_.reset();
  resetSectionTable();
  test::resetProcessState();
}

std::string ArchiveFixture::archivePath() const {
  return sim.paths().mountPoint + kArchiveFileName;
}

std::unique_ptr<FiscalStorage> ArchiveFixture::openArchive() {
  auto storage = std::make_unique<FiscalStorage>(board, archivePath());
  EXPECT_TRUE(storage->createOrVerify());
  EXPECT_TRUE(storage->openArchive());
  return storage;
}

FiscalStorage& ArchiveFixture::archive() {
  if (archive_ == nullptr) archive_ = openArchive();
  return *archive_;
}

// The old archive object is released before start-up opens the same file. If start-up makes none,
// the next archive() call opens one itself.
void ArchiveFixture::restart() {
  archive_.reset();
  FrStatus::reset();
  startStorage(board, noPrinter_, &archive_);
}

int ArchiveFixture::store(const std::shared_ptr<BaseWorkDocument>& doc) {
  int code = archive().storeDocument(doc);
  if (code == 0) DocumentMaker::noteStored(*doc);
  return code;
}

void ArchiveFixture::mustStore(const std::shared_ptr<BaseWorkDocument>& doc) {
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(store(doc), 0) << "type " << int(doc->type());
}

std::string ArchiveFixture::fileBytes(uint64_t offset, size_t n) const {
  return readFilePart(archivePath(), offset, n);
}

void ArchiveFixture::patchFile(uint64_t offset, const std::string& bytes) const {
  // Opening for both reading and writing keeps the existing contents; output mode alone would
  // truncate the archive.
  std::fstream out(archivePath(), std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ArchiveFixture::counterStoreBytes() const {
  return readFile(sim.nvPath("STORAGE.INT"));
}

}  // namespace fr::testing
