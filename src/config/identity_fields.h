// Fixed text fields of the identity records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fr {

// Copies text into the zero-filled field of *bytes at offset; bytes of the
// text beyond the field are dropped.
inline void putIdentityField(std::string* bytes, size_t offset, size_t size,
                             std::string_view text) {
  std::string field(text.substr(0, size));
  field.resize(size, '\0');
  bytes->replace(offset, size, field);
}

}  // namespace fr
