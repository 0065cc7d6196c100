// The fiscalization (registration or re-registration) report. It collects
// the registration data — taxpayer and registration numbers, three
// registration texts and up to five tax rates — into its own registration
// record, seals that record at close and, once stored, the record becomes
// the device's registration.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "documents/base_work_document.h"
#include "records/counters.h"

namespace fr {

class FiscalizationDocument : public BaseWorkDocument {
 public:
  // Close payload: taxpayer number (12 bytes), registration number (16).
  static constexpr size_t kNumbersPayloadSize = 28;
  static constexpr size_t kMaxRegistrationText = 255;

  FiscalizationDocument();
  // The registration record starts empty whatever the device holds.
  FiscalizationDocument(const ModelData* modelData, const Cashier& cashier);

  std::unique_ptr<BaseWorkDocument> clone() const override;
  // Only the model record's seal is checked: the registration record is the
  // one this document makes.
  bool sign(std::string_view key, std::string_view serial) override;
  // "Отчет о фискализации/перерегистрации".
  std::string title() const override;
  // Nothing: the report header is printed after the store.
  std::string printOpening() const override;
  // Registration texts (1..255 bytes) and tax rates (with a name): 35 when
  // not acceptable; other tags go to the base.
  int addTag(const TlvTag& tag, std::string* printOut) override;
  // Takes the numbers from a 28-byte payload, checks the registration data
  // (37 with the tag of the first missing item), sets the registration time
  // and seals the record with the model's serial and the key (36 when it is
  // then not valid).
  int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                   uint16_t* missingTag) override;
  void setStoredTag(const TlvTag& tag) override;
  // The base body, the registration elements, the counters since the
  // previous registration when attached; no shift number.
  std::string storedBody() const override;
  // Registration seal, shift (32-bit), time: not the document number.
  std::string signData() const override;

  // The base opening block from this document's own registration.
  std::string printReportHeader() const;
  // The counters since the previous registration; empty without them.
  std::string printCountersBlock() const;
  // Seals the registration record again with the model's serial and key,
  // as a record rebuilt from its stored elements has no seal; whether the
  // record is then valid.
  bool resealRegistration(std::string_view key);

  // Null until the archive attaches them (copies do not take them).
  const Counters* regCounters() const { return regCounters_ ? &*regCounters_ : nullptr; }
  void setRegCounters(const Counters& counters) { regCounters_ = counters; }

 private:
  std::optional<Counters> regCounters_;
};

}  // namespace fr
