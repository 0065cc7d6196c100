// A register's life as the host drives it, as plain commands: for the crash
// and power-loss tests, which run it in-process or over the host line, and
// cut it short anywhere.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fr::testing {

struct WorkStep {
  uint8_t code = 0;
  std::string payload;
  // The close of a document: answer 0 means the document is stored, and
  // its data starts with the document number, fiscal sign and date-time.
  bool storesDocument = false;
};

// A new register's first steps: the serial number and a registration.
std::vector<WorkStep> firstSteps();

// One shift: its open, a cash deposit, receipts of every operation type
// with items drawn from rng (cash and electronic payments), a withdrawal
// and the shift close. Any step may be refused when the register is in
// another state (after a crash, the shift may already be open).
std::vector<WorkStep> shiftSteps(std::mt19937& rng);

// The archive's close (refused while a shift is open).
std::vector<WorkStep> archiveCloseSteps();

// What the host saw stored: the number, fiscal sign and type of a document
// that was answered 0.
struct SeenDocument {
  uint32_t number = 0;
  uint32_t fiscalSign = 0;
  uint8_t type = 0;
};

// The document a close answered with 0, from its answer data; false when
// the data is too short.
bool seenDocument(const WorkStep& step, const std::string& answerData, SeenDocument* out);

}  // namespace fr::testing
