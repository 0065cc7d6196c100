/*
 * Closes the current shift and stores its counters alongside the common elements. prepareClose
 * fixes the time and shift number, and the counters are attached separately through
 * setShiftCounters, which must happen before storedBody runs for them to be stored. A restored
 * document gets them back from its counters element, and printCountersBlock turns them into report
 * text.
 */
#include "documents/close_cycle_doc.h"

#include "core/status.h"
#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "records/counters_tlv.h"
#include "reports/report_texts.h"

namespace fr {

CloseCycleDoc::CloseCycleDoc() : BaseWorkDocument(kShiftCloseDoc, nullptr, nullptr) {}

CloseCycleDoc::CloseCycleDoc(const ModelData* modelData, const RegData* regData,
                             const Cashier& cashier)
    : BaseWorkDocument(kShiftCloseDoc, modelData, regData) {
  cashier_ = cashier;
}

std::unique_ptr<BaseWorkDocument> CloseCycleDoc::clone() const {
  auto copy = std::make_unique<CloseCycleDoc>();
  copyTo(copy.get());
  return copy;
}

std::string CloseCycleDoc::title() const {
  return cp866("Z-Отчет");
}

std::string CloseCycleDoc::printOpening() const {
  return BaseDocument::printOpening() + shiftLine(shiftNumber_);
}

// The shift number is read again at close, replacing the one taken at opening, so the document
// names the shift that is current when it closes.
int CloseCycleDoc::prepareClose(uint32_t now, std::string_view /*key*/,
                                std::string_view /*payload*/, uint16_t* missingTag) {
  dateTime_ = now;
  shiftNumber_ = FrStatus::shiftNumber();
  return checkCashierName(*this, missingTag);
}

std::string CloseCycleDoc::closeAnswer() const {
  std::string out = BaseWorkDocument::closeAnswer();
  putFixed16(&out, shiftNumber_);
  return out;
}

void CloseCycleDoc::setStoredTag(const TlvTag& tag) {
  if (tag.tag() == kTagShiftCounters) {
    Counters counters;
    tlvToCounters(tag, &counters);
    shiftCounters_ = counters;
  } else {
    BaseWorkDocument::setStoredTag(tag);
  }
}

std::string CloseCycleDoc::storedBody() const {
  std::string body = BaseWorkDocument::storedBody();
  TlvTag e;
  e.setU16(kShiftNumberTag, shiftNumber_);
  append(&body, e);
  // The element is left out when no counters are attached or when they cannot be converted; the
  // body is still valid without it.
  if (shiftCounters_ && countersToTlv(kTagShiftCounters, *shiftCounters_, &e)) append(&body, e);
  return body;
}

// The document number comes before the shift number here, the reverse of the shift open and cash
// documents, so the field order cannot be shared between them.
std::string CloseCycleDoc::signData() const {
  std::string data;
  putFixed32(&data, regData_.sealValue());
  putFixed32(&data, docNumber_);
  putFixed16(&data, shiftNumber_);
  putFixed32(&data, dateTime_);
  return data;
}

// shiftCounters() yields null when none are attached, and countersText receives that null.
std::string CloseCycleDoc::printCountersBlock() const {
  return countersText(shiftCounters(), CountersKind::kShift, &regData_);
}

}  // namespace fr
