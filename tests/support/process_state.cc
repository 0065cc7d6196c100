#include "tests/support/process_state.h"

#include "config/identity_store.h"
#include "config/settings.h"
#include "core/processing_queue.h"
#include "core/status.h"

namespace fr::test {

void resetProcessState() {
  identityStore().reset();
  settingsStore().reset();
  FrStatus::reset();
  CoreQueue::resetStore();
}

}  // namespace fr::test
