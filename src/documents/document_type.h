// Document type codes: the first byte of every stored body and descriptor.
#pragma once

#include <cstdint>

namespace fr {

enum DocumentType : uint8_t {
  kFiscalizationDoc = 1,  // registration or re-registration
  kShiftCloseDoc = 2,
  kReceiptDoc = 3,
  kArchiveCloseDoc = 4,
  kCashDepositDoc = 5,
  kCashWithdrawalDoc = 6,
  kShiftOpenDoc = 7,
};

// The type codes a document may carry (1..7).
bool isDocumentType(uint8_t type);
// The type codes of documents that are numbered and stored (1..7).
bool isWorkDocumentType(uint8_t type);

}  // namespace fr
