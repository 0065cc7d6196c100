// CP866, the printer's code page for Russian text.
//
// The program's own texts are written in the sources as UTF-8 and are turned
// into CP866 here, one byte per character, before they are laid out and
// printed. The lower half (0x00..0x7F) is ASCII in both encodings.
#pragma once

#include <string>
#include <string_view>

namespace fr {

// Converts UTF-8 text to CP866 into *out. Returns false, leaving *out as it
// was, when the text is not well-formed UTF-8 or holds a character that has
// no CP866 byte.
bool toCp866(std::string_view utf8, std::string* out);

// The CP866 form of one of the program's own texts. Those are always
// convertible; should one not be, each byte or character that cannot be
// written becomes '?', so that the fault shows on paper instead of a blank.
std::string cp866(std::string_view utf8);

// Decodes CP866 bytes to UTF-8; every byte has a character.
std::string cp866ToUtf8(std::string_view cp866);

}  // namespace fr
