#include "documents/accepted_elements.h"

#include "config/reg_data.h"
#include "documents/base_work_document.h"
#include "documents/document_type.h"
#include "tables/item_attachment.h"
#include "tables/receipt_operation.h"
#include "tables/tax_rate.h"

namespace fr {
namespace {

constexpr ElementRange one(uint16_t tag) {
  return ElementRange{tag, tag};
}

constexpr uint16_t kCashierName = BaseWorkDocument::kCashierNameTag;

// Registration texts and tax rates besides the cashier's name.
constexpr ElementRange kRegistration[] = {
    one(RegData::kTextTags[0]), one(RegData::kTextTags[1]),
    one(RegData::kTextTags[2]), {TaxRate::kFirstTag, TaxRate::kFirstTag + TaxRate::kSlots - 1},
    one(kCashierName),
};
// A receipt keeps the cashier's name of its opening: items and text lines.
constexpr ElementRange kReceipt[] = {
    one(ReceiptOperation::kTagItem),
    one(ItemAttachment::kTextTag),
};
// Every other document: the cashier's name alone.
constexpr ElementRange kNameOnly[] = {one(kCashierName)};

constexpr DocumentElements kTable[] = {
    {kFiscalizationDoc, kRegistration},
    {kShiftCloseDoc, kNameOnly},
    {kReceiptDoc, kReceipt},
    {kArchiveCloseDoc, kNameOnly},
    {kCashDepositDoc, kNameOnly},
    {kCashWithdrawalDoc, kNameOnly},
    {kShiftOpenDoc, kNameOnly},
};

}  // namespace

std::span<const DocumentElements> acceptedElements() {
  return kTable;
}

bool acceptsElement(uint8_t type, uint16_t tag) {
  for (const DocumentElements& row : kTable) {
    if (row.type != type) continue;
    for (const ElementRange& r : row.elements) {
      if (tag >= r.first && tag <= r.last) return true;
    }
  }
  return false;
}

}  // namespace fr
