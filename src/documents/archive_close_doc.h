// The archive close report: closes the archive and carries the counters
// since the last registration and the gross counters, which the archive
// attaches when it stores the document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "documents/base_work_document.h"
#include "records/counters.h"

namespace fr {

class ArchiveCloseDoc : public BaseWorkDocument {
 public:
  ArchiveCloseDoc();
  ArchiveCloseDoc(const ModelData* modelData, const RegData* regData, const Cashier& cashier);

  std::unique_ptr<BaseWorkDocument> clone() const override;
  // "Отчет о закрытии архива".
  std::string title() const override;
  // The time and the current shift's number; 37 (11021) without a cashier
  // name.
  int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                   uint16_t* missingTag) override;
  void setStoredTag(const TlvTag& tag) override;
  // The base body, the shift number, then each attached snapshot.
  std::string storedBody() const override;
  // Registration seal, document number, time.
  std::string signData() const override;

  // The counters since registration, then the gross counters; each piece
  // empty without its snapshot.
  std::string printCountersBlock() const;

  // Null until the archive attaches them (copies do not take them).
  const Counters* regCounters() const { return regCounters_ ? &*regCounters_ : nullptr; }
  void setRegCounters(const Counters& counters) { regCounters_ = counters; }
  const GrossCounters* grossSnapshot() const { return gross_ ? &*gross_ : nullptr; }
  void setGrossSnapshot(const GrossCounters& gross) { gross_ = gross; }

 private:
  std::optional<Counters> regCounters_;
  std::optional<GrossCounters> gross_;
};

}  // namespace fr
