// The elements an open document takes (command 7), in words: the register's
// own table (documents/accepted_elements.h) for the tool's messages and for
// the protocol reference, and the check the tool makes before it sends an
// element to a document of a known kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fr::host {

// "receipt item", "text line", "cashier name", "registration text 1",
// "tax rate 2"; empty for a tag no document takes.
std::string_view elementName(uint16_t tag);

// "11059 receipt item, 12120 text line": what a document of the type takes.
std::string acceptedElementsText(uint8_t documentType);

// The document type as a word: "receipt", "shift close", ...
std::string documentWord(uint8_t documentType);

// Why an open document of the type would refuse the element (it would then
// be dropped); empty when it takes it.
std::string elementRefusal(uint8_t documentType, uint16_t tag);

}  // namespace fr::host
