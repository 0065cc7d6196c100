/*
 * Builds a register for one input and passes commands to it. start makes the printer before the
 * core, and call works only between start and stop, while the core exists.
 */
#include "fuzz/support/core_runner.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/transaction.h"
#include "fiscal/bytes.h"
#include "fuzz/support/fuzz_check.h"
#include "tests/support/process_state.h"

namespace fr::fuzz {

std::string cashierHeader(uint8_t cashier, uint32_t password) {
  std::string h(1, static_cast<char>(cashier));
  putFixed32(&h, password);
  return h;
}

std::string adminHeader() {
  return cashierHeader(20, FISCAL_ADMIN_PASSWORD);
}

void CoreRunner::start(Board& board, const std::string& dir, int printerMaster) {
  stop();
  for (const char* roll : {"paper.txt", "paper.bin", "paper.html"}) {
    std::filesystem::remove(std::filesystem::path(dir) / roll);
  }
  printer_ = std::make_unique<VirtualPrinter>(::dup(printerMaster), dir);
  FUZZ_CHECK(printer_->start());
  test::resetRegisterState();
  // The wait callback does nothing, so delays the core requests through it take no time.
  core_ = std::make_unique<CoreWorker>(board, [](std::chrono::milliseconds) {});
  core_->init();
}

void CoreRunner::stop() {
  // The core goes first, so that it never outlives the printer it prints on.
  core_.reset();
  printer_.reset();
}

CoreApiResult CoreRunner::call(uint8_t code, const std::string& data) {
  CoreTransaction t;
  t.setCommand(code);
  t.setPayload(data);
  return core_->dispatch(t);
}

}  // namespace fr::fuzz
