#include "board/card_check.h"

#include <vector>

namespace fr {
namespace {

// Lines of a report, without their leading and trailing blanks.
std::vector<std::string_view> trimmedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    lines.push_back(line);
  }
  return lines;
}

// The beginnings of report lines that say nothing about this card.
constexpr std::string_view kRoutine[] = {
    "fsck.fat ",  // the banner with its version
    "Dirty bit is set.",
    "Automatically removing dirty bit.",
    // The boot sector differs from its backup; only the dirty mark (below)
    // is routine.
    "There are differences between boot sector and its backup.",
    "This is mostly harmless.",
    "Not automatically fixing this.",
    // The free-cluster count is written back only at an unmount.
    "Free cluster summary wrong",
    "Auto-correcting.",
    "*** Filesystem was changed ***",
    "Writing changes.",
    "Leaving filesystem unchanged.",
};

// The one difference from the backup that the dirty mark makes: byte 65.
constexpr std::string_view kDirtyMarkDifference = "65:01/00";

bool routine(std::string_view line, std::string_view device) {
  if (line == kDirtyMarkDifference) return true;
  // The summary: "DEVICE: 2 files, 514/131007 clusters".
  if (line.starts_with(device) && line.substr(device.size()).starts_with(": ")) return true;
  for (std::string_view start : kRoutine) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

std::string cardCheckCommand(const std::string& device) {
  return "fsck.fat -a " + device + " 2>&1";
}

std::string cardCheckFindings(std::string_view report, std::string_view device) {
  std::string findings;
  for (std::string_view line : trimmedLines(report)) {
    if (routine(line, device)) continue;
    if (!findings.empty()) findings += ' ';
    findings += line;
  }
  return findings;
}

}  // namespace fr
