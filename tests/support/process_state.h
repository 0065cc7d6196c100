// The register's process-wide state (identity, settings, device status, the
// queue's store) back to its state at start, for tests that use it.
#pragma once

namespace fr::test {

void resetProcessState();

// Everything a register keeps in memory (the process state above, the table
// caches, the paper width, the open document), as before its first start.
void resetRegisterState();

}  // namespace fr::test
