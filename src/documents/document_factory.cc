/*
 * Maps a type code to its document class and constructs it with the identity records and cashier.
 * Deposits and withdrawals share one class and differ only by a flag. A new document type needs a
 * case here as well as a code within the range tests of document_type.
 */
#include "documents/document_factory.h"

#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/cycle_open_document.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"

namespace fr {

std::shared_ptr<BaseWorkDocument> makeDocument(uint8_t type,
                                               const std::shared_ptr<const ModelData>& modelData,
                                               const std::shared_ptr<const RegData>& regData,
                                               const Cashier& cashier) {
  // An empty shared pointer gives null here, which the constructors accept in place of a record.
  const ModelData* model = modelData.get();
  const RegData* reg = regData.get();
  switch (type) {
    case kFiscalizationDoc:
      return std::make_shared<FiscalizationDocument>(model, cashier);
    case kShiftCloseDoc:
      return std::make_shared<CloseCycleDoc>(model, reg, cashier);
    case kReceiptDoc:
      return std::make_shared<ReceiptDoc>(model, reg, cashier);
    case kArchiveCloseDoc:
      return std::make_shared<ArchiveCloseDoc>(model, reg, cashier);
    case kCashDepositDoc:
      return std::make_shared<CashCtrlDocument>(true, model, reg, cashier);
    case kCashWithdrawalDoc:
      return std::make_shared<CashCtrlDocument>(false, model, reg, cashier);
    case kShiftOpenDoc:
      return std::make_shared<CycleOpenDocument>(model, reg, cashier);
    // A null result is the only sign of an unknown type, so callers have to test for it.
    default:
      return nullptr;
  }
}

}  // namespace fr
