// A stored body against its descriptor: the body's first part is the one
// that was sealed (a receipt's further parts follow it), and both CRCs of
// the descriptor were taken over that part.
#pragma once

#include <string>
#include <string_view>

#include "records/doc_descriptor.h"

namespace fr::archive {

// Empty when the body's type byte is the descriptor's and some prefix of
// whole elements (all of it, except for a receipt) has the body CRC, with
// the descriptor CRC taken over the descriptor with that length; else what
// is wrong.
std::string checkSealedPart(const DocDescriptor& descriptor, std::string_view body);

}  // namespace fr::archive
