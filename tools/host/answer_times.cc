#include "tools/host/answer_times.h"

#include <cstdio>

#include "core/answer_time.h"
#include "fiscal/bytes.h"
#include "hostlink/host_link.h"

namespace fr::host {
namespace {

using std::chrono::milliseconds;

// The report kind follows the cashier header.
constexpr size_t kReportKindAt = 5;

// The core's part: the command's own row (177: of its kind), or the slowest
// of its rows when the kind is not one the register knows.
AnswerTime coreTime(uint8_t command, std::string_view payload) {
  const uint8_t kind = payload.size() > kReportKindAt ? byteAt(payload, kReportKindAt) : 0;
  const CommandTime* row = findCommandTime(command, kind);
  if (row == nullptr) {
    for (const CommandTime& r : commandTimes()) {
      if (r.code == command && (row == nullptr || worstCoreTime(r) > worstCoreTime(*row))) row = &r;
    }
  }
  if (row == nullptr) return AnswerTime{queueTicks(), true};
  return AnswerTime{worstCoreTime(*row, mostCopyPieces()),
                    row->grows != CommandTime::Grows::kWithTape};
}

}  // namespace

AnswerTime worstAnswerTime(uint8_t command, std::string_view payload) {
  const HostLink::Route route = HostLink::routeOf(command);
  AnswerTime t;
  if (!route.local) {
    t = coreTime(command, payload);
  } else if (route.coreFirst != 0) {
    t = coreTime(route.coreFirst, {});
  }
  t.worst += HostLink::kAnswerPause;
  return t;
}

std::string durationText(milliseconds d) {
  const int64_t ms = d.count();
  char text[48];
  if (ms < 60'000) {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  } else if (ms < 3'600'000) {
    std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(ms / 60'000),
                  static_cast<long long>(ms / 1000 % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(ms / 3'600'000),
                  static_cast<long long>(ms / 60'000 % 60));
  }
  return text;
}

}  // namespace fr::host
