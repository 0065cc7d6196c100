/*
 * Clears state that outlives any single object, so that one test cannot see what another left. A
 * new process-wide store needs its reset added here, or it will carry over between tests.
 */
#include "tests/support/process_state.h"

#include "config/identity_store.h"
#include "config/settings.h"
#include "core/processing_queue.h"
#include "core/status.h"
#include "printing/text_style.h"
#include "tables/cashier.h"
#include "tables/discount.h"
#include "tables/section.h"
#include "workers/documents_worker.h"

namespace fr::test {

void resetProcessState() {
  identityStore().reset();
  settingsStore().reset();
  FrStatus::reset();
  CoreQueue::resetStore();
}

void resetRegisterState() {
  resetProcessState();
  resetCashierTable();
  resetSectionTable();
  resetDiscountTable();
  resetDefaultPaperWidth();
  DocumentsWorker::resetOpenDocument();
}

}  // namespace fr::test
