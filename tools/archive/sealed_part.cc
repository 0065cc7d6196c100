#include "tools/archive/sealed_part.h"

#include <vector>

#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "fiscal/tlv.h"

namespace fr::archive {
namespace {

constexpr size_t kDescriptorCrcCovers = 38;

// The descriptor's CRC as sealing took it: with the sealed part's length
// and before the registration number was filled in.
uint16_t sealedDescriptorCrc(const DocDescriptor& descriptor, size_t sealedLength) {
  DocDescriptor sealed = descriptor;
  sealed.setBodyLength(static_cast<uint16_t>(sealedLength));
  sealed.setRegDocNumber(0);
  return crc16(std::string_view(sealed.toBytes()).substr(0, kDescriptorCrcCovers));
}

// The ends of the body's elements after its type byte, in order; false
// when an element runs past the body. The body is not empty.
bool elementEnds(std::string_view body, std::vector<size_t>* ends) {
  std::string_view rest = body.substr(1);
  TlvView element;
  while (!rest.empty()) {
    if (!nextElement(&rest, &element)) return false;
    ends->push_back(body.size() - rest.size());
  }
  return true;
}

}  // namespace

std::string checkSealedPart(const DocDescriptor& descriptor, std::string_view body) {
  if (body.empty() || byteAt(body, 0) != descriptor.type()) {
    return "its body does not start with its type";
  }
  std::vector<size_t> ends;
  if (!elementEnds(body, &ends)) return "an element of its body runs past the body's length";
  if (descriptor.type() != kReceiptDoc) ends = {body.size()};
  bool bodyCrcFound = false;
  for (size_t end : ends) {
    if (crc16(body.substr(0, end)) != descriptor.bodyCrc()) continue;
    bodyCrcFound = true;
    if (sealedDescriptorCrc(descriptor, end) == descriptor.descriptorCrc()) return "";
  }
  return bodyCrcFound ? "its descriptor CRC does not match" : "its body CRC does not match";
}

}  // namespace fr::archive
