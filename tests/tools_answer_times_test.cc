// The host's worst case of a request: the register's route for it and what
// its printing costs, with what the request itself says (the report kind).
#include "tools/host/answer_times.h"

#include <gtest/gtest.h>

#include <string>

#include "core/answer_time.h"

namespace fr::host {
namespace {

using std::chrono::milliseconds;

std::string reportPayload(char kind) {
  return std::string(5, '\0') + kind;
}

TEST(ToolsAnswerTimes, EachRequestWaitsForItsRouteAndItsPrinting) {
  // 10 ms before every answer; 40 ms of ticks through the core; 1.5 s for a
  // silent status query; 18.8 s for a failed checked print.
  struct Case {
    uint8_t command;
    std::string payload;
    int64_t ms;
  };
  const Case cases[] = {
      {51, "", 10},               // answered by the line
      {16, "", 10},               // the same
      {48, "", 10 + 40 + 1500},   // has the core ask the printer
      {192, "", 10 + 40 + 1500},  // the printer's status
      {54, "", 10 + 40},          // through the core, no printer
      {22, std::string(16, '\0'), 10 + 40 + 1500 + 18800},
      {9, "", 10 + 40 + 1500 + 3 * 18800},
      {177, reportPayload(1), 10 + 40 + 1500 + 6 * 18800},
      {177, reportPayload(6), 10 + 40 + 1500 + 4 * 18800},
      // A kind the register does not know: as long as the slowest kind.
      {177, reportPayload(9), 10 + 40 + 1500 + 6 * 18800},
      {177, "", 10 + 40 + 1500 + 6 * 18800},
      // The largest copy there can be: every piece of the largest receipt.
      {178, std::string(9, '\0'), 10 + 40 + 1500 + int64_t{mostCopyPieces()} * 18800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.command));
    const AnswerTime t = worstAnswerTime(c.command, c.payload);
    EXPECT_TRUE(t.bounded);
    EXPECT_EQ(t.worst, milliseconds(c.ms));
  }
  // The control tape prints the whole shift.
  EXPECT_FALSE(worstAnswerTime(58, std::string(5, '\0')).bounded);
}

TEST(ToolsAnswerTimes, DurationsForPeople) {
  EXPECT_EQ(durationText(milliseconds(1500)), "1.5 s");
  EXPECT_EQ(durationText(milliseconds(59949)), "59.9 s");
  EXPECT_EQ(durationText(milliseconds(125000)), "2 min 5 s");
  EXPECT_EQ(durationText(milliseconds(33'062'000)), "9 h 11 min");
}

}  // namespace
}  // namespace fr::host
