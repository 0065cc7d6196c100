/*
 * Builds the report that closes the archive on top of the common work document. prepareClose
 * stamps the time and shift, while the two counter snapshots arrive through their setters or, from
 * stored tags, through setStoredTag. storedBody and printCountersBlock then work from whatever is
 * attached.
 */
#include "documents/archive_close_doc.h"

#include "core/status.h"
#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "records/counters_tlv.h"
#include "reports/report_texts.h"

namespace fr {

ArchiveCloseDoc::ArchiveCloseDoc() : BaseWorkDocument(kArchiveCloseDoc, nullptr, nullptr) {}

ArchiveCloseDoc::ArchiveCloseDoc(const ModelData* modelData, const RegData* regData,
                                 const Cashier& cashier)
    : BaseWorkDocument(kArchiveCloseDoc, modelData, regData) {
  cashier_ = cashier;
}

std::unique_ptr<BaseWorkDocument> ArchiveCloseDoc::clone() const {
  // The default-made copy already has this document's type, which copyTo requires before it copies
  // anything.
  auto copy = std::make_unique<ArchiveCloseDoc>();
  copyTo(copy.get());
  return copy;
}

std::string ArchiveCloseDoc::title() const {
  return cp866("Отчет о закрытии архива");
}

int ArchiveCloseDoc::prepareClose(uint32_t now, std::string_view /*key*/,
                                  std::string_view /*payload*/, uint16_t* missingTag) {
  dateTime_ = now;
  // Taken from the live status, so the shift number is the one set there at the time of this call.
  // It and the time stay set even when the cashier check fails.
  shiftNumber_ = FrStatus::shiftNumber();
  return checkCashierName(*this, missingTag);
}

void ArchiveCloseDoc::setStoredTag(const TlvTag& tag) {
  if (tag.tag() == kTagRegistrationCounters) {
    Counters counters;
    tlvToCounters(tag, &counters);
    regCounters_ = counters;
  } else if (tag.tag() == kTagGrossCounters) {
    GrossCounters gross;
    tlvToGrossCounters(tag, &gross);
    gross_ = gross;
  } else {
    BaseWorkDocument::setStoredTag(tag);
  }
}

std::string ArchiveCloseDoc::storedBody() const {
  std::string body = BaseWorkDocument::storedBody();
  TlvTag e;
  e.setU16(kShiftNumberTag, shiftNumber_);
  append(&body, e);
  // The test of the optional must come first, as it guards the dereference; a snapshot that is
  // missing or fails to convert is left out. e is reused for each tag, so each must be appended
  // before the next is made.
  if (regCounters_ && countersToTlv(kTagRegistrationCounters, *regCounters_, &e)) {
    append(&body, e);
  }
  if (gross_ && grossCountersToTlv(*gross_, &e)) append(&body, e);
  return body;
}

std::string ArchiveCloseDoc::signData() const {
  // Field order and width are part of what is signed: changing either would change the sign of the
  // same document.
  std::string data;
  putFixed32(&data, regData_.sealValue());
  putFixed32(&data, docNumber_);
  putFixed32(&data, dateTime_);
  return data;
}

std::string ArchiveCloseDoc::printCountersBlock() const {
  return countersText(regCounters(), CountersKind::kSinceRegistration, &regData_) +
         grossCountersText(grossSnapshot());
}

}  // namespace fr
