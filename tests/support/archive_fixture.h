// A register for archive tests: a simulated board on a fresh directory
// with its non-volatile directory, an erased identity memory and a mounted
// card, seen through a FaultBoard; SealedIdentity published as the device's
// identity; the section table loaded for receipts. The archive lives on the
// card and is made on first use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "printing/printer_link.h"
#include "sim/sim_board.h"
#include "storage/fiscal_storage.h"
#include "tests/support/document_maker.h"
#include "tests/support/fault_board.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/temp_dir.h"

namespace fr::testing {

class ArchiveFixture {
 public:
  ArchiveFixture();
  ~ArchiveFixture();

  std::string archivePath() const;
  // A new FiscalStorage on the card's archive, checked or made and opened;
  // a failure fails the current test.
  std::unique_ptr<FiscalStorage> openArchive();
  // The fixture's archive, opened on first use.
  FiscalStorage& archive();

  // A power cycle of the storage: the fixture's archive goes, the device
  // status is reset and start-up's storage steps run again on the card
  // (without a printer); the fixture's archive is then the one start-up
  // made, if any.
  void restart();

  // storeDocument on the fixture's archive; a stored document moves the
  // device status on as the documents worker would.
  int store(const std::shared_ptr<BaseWorkDocument>& doc);
  // Stores and expects 0.
  void mustStore(const std::shared_ptr<BaseWorkDocument>& doc);

  // The archive file's bytes, read past the board; patch writes them.
  std::string fileBytes(uint64_t offset, size_t n) const;
  void patchFile(uint64_t offset, const std::string& bytes) const;

  // The counter store file, whole ("" when missing).
  std::string counterStoreBytes() const;

  TempDir dir;
  SimBoard sim;
  FaultBoard board;
  SealedIdentity id;
  DocumentMaker maker;

 private:
  PrinterLink noPrinter_{"", [](std::chrono::milliseconds) {}};
  std::unique_ptr<FiscalStorage> archive_;
};

}  // namespace fr::testing
