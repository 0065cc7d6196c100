// The receipt: a sale, purchase or return made of items and free text lines,
// paid in cash and electronically. The host opens it with an operation type,
// adds items one element at a time (each printed when accepted) and closes it
// with the payments; the receipt checks them against its total and works out
// the change. Its sealed part holds the totals, payments and attachments; the
// tax totals, the sections used and the items follow it as further parts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/base_work_document.h"
#include "fiscal/amount.h"
#include "tables/discount.h"
#include "tables/item_attachment.h"
#include "tables/receipt_operation.h"
#include "tables/section.h"
#include "tables/tax_rate.h"

namespace fr {

class ReceiptDoc : public BaseWorkDocument {
 public:
  // Element tags of the receipt's own fields.
  static constexpr uint16_t kChangeTag = 11019;
  static constexpr uint16_t kTotalTag = 11020;
  static constexpr uint16_t kCashTag = 11031;
  static constexpr uint16_t kReceiptNumberTag = 11042;
  static constexpr uint16_t kOperationTypeTag = 11054;
  static constexpr uint16_t kElectronicTag = 11081;

  // Operation types 0..14; a receipt that has not been opened holds 15.
  static constexpr uint8_t kSale = 0;
  static constexpr uint8_t kPurchase = 1;
  static constexpr uint8_t kSaleReturn = 2;
  static constexpr uint8_t kPurchaseReturn = 3;
  static constexpr uint8_t kLastOperationType = 14;
  static constexpr uint8_t kNotOpened = 15;

  static constexpr unsigned kMaxBodySize = 32768;
  // Room kept below kMaxBodySize for what the size estimate leaves out.
  static constexpr unsigned kSizeGuardMargin = 8192;
  // What a stored attachment takes besides its text: its element header and
  // its index child, then the text child's header.
  static constexpr size_t kStoredAttachmentOverhead = 13;
  // A money-in receipt's total may not exceed this (kopecks).
  static constexpr int64_t kMaxMoneyInTotal = 100'000'000'000;

  // Used by clone: no identity records, an empty cashier.
  ReceiptDoc();
  // Copies the records given (a missing one is replaced by a fresh default)
  // and the cashier entry.
  ReceiptDoc(const ModelData* modelData, const RegData* regData, const Cashier& cashier);

  // Items point into the receipt's own snapshot maps: copies go through
  // copyTo, which re-points them.
  ReceiptDoc(const ReceiptDoc&) = delete;
  ReceiptDoc& operator=(const ReceiptDoc&) = delete;

  // The base test and a receipt number.
  bool isComplete() const override;
  std::unique_ptr<BaseWorkDocument> clone() const override;
  // By operation type; empty for types 4..15.
  std::string title() const override;
  // The base block, then the operation name, receipt and shift numbers.
  std::string printOpening() const override;
  // Total, payments, change and tax sums, then the base closing block.
  std::string printClosing(bool cut) const override;
  // The base copy, then every receipt member with its own snapshots.
  BaseWorkDocument* copyTo(BaseDocument* other) const override;

  // Operation type byte, then the base cashier-name data. 42 without a type
  // or for a type above 14; 16 when the cashier lacks the type's right; 39
  // from the base.
  int applyOpenData(std::string_view bytes) override;
  // An item (11059) or an attachment text (12120); 7 when the element would
  // outgrow the receipt, 34 for any other tag. A refused element changes
  // nothing.
  int addTag(const TlvTag& tag, std::string* printOut) override;
  // payload: cash and electronic payments, signed 64-bit each (kopecks).
  // Fixes the payments and the change; the key is not used.
  int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                   uint16_t* missingTag) override;
  // The base 12 bytes, shift and receipt numbers (16-bit), total and change
  // (signed 64-bit): 32 bytes.
  std::string closeAnswer() const override;
  // Type, operation type, receipt number, number of items, total: 14 bytes.
  std::string stateAnswer() const override;
  // Restores the receipt's own elements, its tax totals, sections and items;
  // anything else goes to the base.
  void setStoredTag(const TlvTag& tag) override;
  // The sealed part: the base body, the receipt's fields and its valid
  // attachments.
  std::string storedBody() const override;
  unsigned maxBodySize() const override;
  // The sealed part as it stands, then the registration record's seal.
  std::string signData() const override;

  // The parts the archive writes after the sealed part, in this order.
  // Tax totals of every tax rate used (0.00 for a rate without a sum).
  std::string taxPart() const;
  // Every section used.
  std::string sectionPart() const;
  // The first item's element; then each call of nextItemPart gives the next
  // one, and an empty string after the last.
  std::string firstItemPart();
  std::string nextItemPart();

  // The short forms used when stored receipts are listed with their items.
  std::string printBriefHeader() const;
  std::string printBriefFooter() const;

  uint8_t operationType() const { return operationType_; }
  // Types 0 and 3 take money into the drawer; every other type pays out.
  bool isMoneyIn() const;
  uint16_t receiptNumber() const { return receiptNumber_; }
  const Amount& total() const { return total_; }
  const Amount& cash() const { return cash_; }
  const Amount& electronic() const { return electronic_; }
  const Amount& change() const { return change_; }
  const std::vector<ReceiptOperation>& items() const { return items_; }
  const std::vector<ItemAttachment>& attachments() const { return attachments_; }
  const std::map<int, Amount>& taxSums() const { return taxSums_; }
  const std::map<int, Amount>& sectionSums() const { return sectionSums_; }
  // The size estimate that the element guard compares.
  uint16_t runningSize() const { return runningSize_; }

 private:
  // The printed name of the operation type; empty for types 4..15.
  std::string operationName() const;
  // "<operation> ЧЕК <number>" in CP866.
  std::string receiptLineStart() const;
  // The receipt's own elements of the sealed part, after the base body.
  void appendReceiptElements(std::string* body) const;
  // The tax-sum lines of the closing block and the brief footer.
  void addTaxLines(std::vector<std::string>* lines) const;

  int addItem(const TlvTag& element, std::string* printOut);
  int readItemChild(const TlvTag& child, ReceiptOperation* item);
  int addAttachment(const TlvTag& element, std::string* printOut);
  void restoreItem(const TlvTag& element);
  void restoreTaxRate(const TlvTag& element);

  // The receipt's snapshot of an entry, taken at first use; null when the
  // number is out of range or the entry is not usable.
  const Section* lookupSection(int n);
  const TaxRate* lookupTaxRate(int n);
  const Discount* lookupDiscount(int n);

  uint8_t operationType_ = kNotOpened;
  uint16_t receiptNumber_ = 0;
  Amount total_;
  Amount cash_;
  Amount electronic_;
  Amount change_;
  std::vector<ReceiptOperation> items_;
  std::vector<ItemAttachment> attachments_;
  // Ordered, node-stable maps: the items refer to their entries.
  std::map<int, Section> sections_;
  std::map<int, TaxRate> taxRates_;
  std::map<int, Amount> taxSums_;
  std::map<int, Amount> sectionSums_;
  std::map<int, Discount> discounts_;
  uint16_t runningSize_ = 0;
  int itemCursor_ = -1;
};

}  // namespace fr
