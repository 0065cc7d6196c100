// Cash put into the drawer (deposit, type 5) or taken out of it (withdrawal,
// type 6) outside receipts. The document carries one amount; after it is
// stored the archive moves the drawer cash and the deposit or withdrawal
// counters by it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "documents/base_work_document.h"
#include "fiscal/amount.h"

namespace fr {

class CashCtrlDocument : public BaseWorkDocument {
 public:
  static constexpr uint16_t kAmountTag = 11031;
  // The largest deposit, in kopecks.
  static constexpr int64_t kMaxDeposit = 100000000000;

  // Type 5 when deposit, else 6; no identity records, no cashier.
  explicit CashCtrlDocument(bool deposit);
  CashCtrlDocument(bool deposit, const ModelData* modelData, const RegData* regData,
                   const Cashier& cashier);

  // The base test and an amount above 0.
  bool isComplete() const override;
  std::unique_ptr<BaseWorkDocument> clone() const override;
  // "Внесение" or "Выплата".
  std::string title() const override;
  // The base block and the shift line.
  std::string printOpening() const override;
  // The amount in double size, then the base closing block.
  std::string printClosing(bool cut) const override;
  BaseWorkDocument* copyTo(BaseDocument* other) const override;
  // The payload is the amount, int64 LE in kopecks: 37 (11021, 11031), 40
  // for an amount below 1 or a withdrawal above the drawer cash, 41 for a
  // deposit above kMaxDeposit.
  int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                   uint16_t* missingTag) override;
  // The base answer, the shift number and the drawer cash as the device
  // status holds it now (22 bytes).
  std::string closeAnswer() const override;
  void setStoredTag(const TlvTag& tag) override;
  std::string storedBody() const override;
  // Registration seal, shift, document number, time, the amount as text.
  std::string signData() const override;

  // The short forms of a cash document in a document list.
  std::string printBriefHeader() const;
  std::string printBriefFooter() const;

  const Amount& amount() const { return amount_; }
  void setAmount(const Amount& amount) { amount_ = amount; }
  bool isDeposit() const;
  bool isWithdrawal() const;

 private:
  // The "НАЛ." line's text.
  std::string amountText() const;

  Amount amount_;
};

}  // namespace fr
