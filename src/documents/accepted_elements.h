// The elements (command 7) each kind of document takes while it is open;
// the document refuses any other with 34, and the documents worker then
// drops it. The documents' own addTag decide; this table says the same for
// those who must know before an element is sent (the host's tools and the
// protocol reference), and a test holds it to what the documents do.
#pragma once

#include <cstdint>
#include <span>

namespace fr {

// The tags first..last, both included.
struct ElementRange {
  uint16_t first;
  uint16_t last;
};

struct DocumentElements {
  uint8_t type;  // documents/document_type.h
  std::span<const ElementRange> elements;
};

// One row for each document type, in type order.
std::span<const DocumentElements> acceptedElements();

// Whether an open document of this type takes an element with this tag.
bool acceptsElement(uint8_t type, uint16_t tag);

}  // namespace fr
