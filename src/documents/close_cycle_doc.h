// The shift close ("Z-Отчет"): closes the current shift and carries the
// shift's counters, which the archive attaches when it stores the document
// and from which the Z-report is printed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "documents/base_work_document.h"
#include "records/counters.h"

namespace fr {

class CloseCycleDoc : public BaseWorkDocument {
 public:
  CloseCycleDoc();
  CloseCycleDoc(const ModelData* modelData, const RegData* regData, const Cashier& cashier);

  std::unique_ptr<BaseWorkDocument> clone() const override;
  // "Z-Отчет".
  std::string title() const override;
  // The base block and the shift line.
  std::string printOpening() const override;
  // The time and the current shift's number; 37 (11021) without a cashier
  // name.
  int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                   uint16_t* missingTag) override;
  // The base answer and the shift number (14 bytes).
  std::string closeAnswer() const override;
  void setStoredTag(const TlvTag& tag) override;
  // The base body, the shift number and the shift counters when attached.
  std::string storedBody() const override;
  // Registration seal, document number, shift, time.
  std::string signData() const override;

  // The Z-report text of the attached counters; empty without them.
  std::string printCountersBlock() const;

  // Null until the archive attaches the counters (copies do not take them).
  const Counters* shiftCounters() const { return shiftCounters_ ? &*shiftCounters_ : nullptr; }
  void setShiftCounters(const Counters& counters) { shiftCounters_ = counters; }

 private:
  std::optional<Counters> shiftCounters_;
};

}  // namespace fr
