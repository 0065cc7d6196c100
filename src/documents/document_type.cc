/*
 * Both range tests rely on the document codes staying contiguous from first to last.
 */
#include "documents/document_type.h"

namespace fr {

bool isDocumentType(uint8_t type) {
  return type >= kFiscalizationDoc && type <= kShiftOpenDoc;
}

bool isWorkDocumentType(uint8_t type) {
  return type >= kFiscalizationDoc && type <= kShiftOpenDoc;
}

}  // namespace fr
