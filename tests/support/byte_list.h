// Byte strings written as lists of byte values, for expectations of exact
// wire and record forms.
#pragma once

#include <initializer_list>
#include <string>

namespace fr::testing {

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace fr::testing
