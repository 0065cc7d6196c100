// The shift open: starts shift n + 1 and records the cash in the drawer at
// that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "documents/base_work_document.h"
#include "fiscal/amount.h"

namespace fr {

class CycleOpenDocument : public BaseWorkDocument {
 public:
  static constexpr uint16_t kCashInDrawerTag = 11136;

  CycleOpenDocument();
  CycleOpenDocument(const ModelData* modelData, const RegData* regData, const Cashier& cashier);

  std::unique_ptr<BaseWorkDocument> clone() const override;
  // "Открытие смены".
  std::string title() const override;
  // The base block, then the new shift's number and the drawer cash.
  std::string printOpening() const override;
  BaseWorkDocument* copyTo(BaseDocument* other) const override;
  // The base result; whatever it is, the shift number becomes the status's
  // current one + 1 and the drawer cash the status's.
  int applyOpenData(std::string_view bytes) override;
  // The time, the next shift's number again; 37 (11021) without a cashier
  // name.
  int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                   uint16_t* missingTag) override;
  // The base answer and the shift number (14 bytes).
  std::string closeAnswer() const override;
  void setStoredTag(const TlvTag& tag) override;
  std::string storedBody() const override;
  // Registration seal, shift, document number, time.
  std::string signData() const override;

  const Amount& cashInDrawer() const { return cashInDrawer_; }
  void setCashInDrawer(const Amount& cash) { cashInDrawer_ = cash; }

 private:
  Amount cashInDrawer_;
};

}  // namespace fr
