// Names of the TLV tags that stored documents carry, for the archive dump.
#pragma once

#include <cstdint>
#include <string_view>

namespace fr::archive {

// A short name, or an empty text for a tag this register does not store.
std::string_view storedTagName(uint16_t tag);
// Whether the element holds child elements.
bool isContainerTag(uint16_t tag);

}  // namespace fr::archive
