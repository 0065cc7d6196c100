// The register's process-wide state (identity, settings, device status, the
// queue's store) back to its state at start, for tests that use it.
#pragma once

namespace fr::test {

void resetProcessState();

}  // namespace fr::test
