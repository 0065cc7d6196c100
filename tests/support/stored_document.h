// A document through the archive's round trip, without the archive: sealing
// it, and rebuilding it from its descriptor and stored body the way a
// stored document is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/model_data.h"
#include "config/reg_data.h"
#include "documents/base_work_document.h"
#include "fiscal/tlv.h"
#include "records/doc_descriptor.h"

namespace fr::testing {

struct SealedDocument {
  int result = 0;
  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
};

SealedDocument sealDocument(BaseWorkDocument& doc, uint32_t docNumber, uint32_t regDocNumber,
                            std::string_view key, uint64_t bodyOffset = 16777220);

// The elements of a stored body after its type byte; parsing stops at the
// first malformed element.
std::vector<TlvTag> bodyElements(std::string_view body);
// The tags of those elements, in stored order.
std::vector<uint16_t> bodyTags(std::string_view body);

// makeDocument of the descriptor's type with the records and a cashier that
// holds only the descriptor's cashier number; the descriptor's document
// number, shift number, registration number, time and sign; then each
// element of the body through setStoredTag.
std::shared_ptr<BaseWorkDocument> restoreDocument(const DocDescriptor& descriptor,
                                                  std::string_view body,
                                                  const std::shared_ptr<const ModelData>& model,
                                                  const std::shared_ptr<const RegData>& reg);

// What a restored document must share with the one that was stored: the
// base fields, the stored body and the printed blocks.
void expectSameDocument(const BaseWorkDocument& stored, const BaseWorkDocument& restored);

}  // namespace fr::testing
