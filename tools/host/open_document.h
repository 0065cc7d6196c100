// What the host knows of the register's one open document, from the answers
// it has seen on its line: that none is open, the type of the one open, or
// nothing (at the start, and after an answer that did not come).
#pragma once

#include <cstdint>
#include <optional>

#include "tools/host/frame.h"

namespace fr::host {

class OpenDocument {
 public:
  // The open document's type (1 to 7), 0 when none is open; nothing while
  // it is not known.
  std::optional<uint8_t> type() const { return type_; }

  // Takes in the answer to a request with this command.
  void note(uint8_t command, const Answer& answer);
  // After a request whose answer did not come.
  void forget() { type_.reset(); }

 private:
  std::optional<uint8_t> type_;
};

}  // namespace fr::host
