// The archive as JSON lines: one object for each stored document, with its
// descriptor's fields and its body's elements (tag, name, length, the value
// in hexadecimal, as a little-endian number when it is short enough, as
// text when it is printable CP866; containers with their children).
#pragma once

#include <string>

namespace fr::archive {

// False with *error when the archive cannot be read; documents whose body
// cannot be read are shown with an "error" field.
bool dumpArchive(const std::string& archivePath, std::string* out, std::string* error);

}  // namespace fr::archive
