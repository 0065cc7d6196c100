// How long the register may take to answer a request at worst, from the
// register's own tables: how its host line routes the command
// (hostlink/host_link.h) and what the command's printing costs when the
// printer fails (core/answer_time.h). A copy is counted as the largest
// document there can be, since the host does not know which it copies; the
// control tape prints the whole shift, which nothing bounds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace fr::host {

struct AnswerTime {
  std::chrono::milliseconds worst{0};
  bool bounded = true;  // false: worst is only the part that has a bound
};

AnswerTime worstAnswerTime(uint8_t command, std::string_view payload);

// "1.5 s", "18.8 s", "2 min 5 s", "9 h 11 min": a duration for people.
std::string durationText(std::chrono::milliseconds d);

}  // namespace fr::host
