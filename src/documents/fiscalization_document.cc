/*
 * Registers the device: it gathers the registration record element by element, validates and seals
 * it at close, and stores it with the document. While the document is open, addTag puts texts and
 * tax rates into regData_; prepareClose adds the numbers and time, runs the checks and seals the
 * record. That must come before the document itself is sealed, since the sign covers the record's
 * seal value and isComplete requires a valid record. Restoring fills the same record again from
 * the stored elements.
 */
#include "documents/fiscalization_document.h"

#include "documents/document_parts.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "records/counters_tlv.h"
#include "reports/report_texts.h"
#include "tables/tax_rate.h"

namespace fr {
namespace {

// Returned for a text or tax rate that is recognised by its tag but has unusable content; an
// unrecognised tag gets the base class's code instead.
constexpr int kBadRegistrationElement = 35;
constexpr int kRegistrationNotValid = 36;

// The taxpayer and registration number fields hold digits; from the
// eleventh character on, a zero byte may stand in for a digit.
constexpr size_t kFirstOptionalDigit = 10;

// Ten digits followed by two zero bytes pass, because the zeros sit at indexes 10 and 11. Nine
// digits and a zero byte fail, because index 9 must hold a digit.
bool digitField(std::string_view field) {
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if ((c < '0' || c > '9') && !(c == '\0' && i >= kFirstOptionalDigit)) return false;
  }
  return true;
}

bool taxpayerNumberValid(const RegData& r) {
  return digitField(std::string_view(r.bytes()).substr(RegData::kTaxpayerNumberOffset,
                                                       RegData::kTaxpayerNumberSize));
}

bool registrationNumberValid(const RegData& r) {
  return digitField(std::string_view(r.bytes()).substr(0, RegData::kRegistrationNumberSize));
}

// The slot is a template argument so that each instance is a plain function of one record and fits
// the pointer in the check table.
template <size_t I>
bool hasText(const RegData& r) {
  return !r.registrationText(I).empty();
}

// The close checks in order: the first that fails names its tag.
struct RegistrationCheck {
  uint16_t tag;
  bool (*passes)(const RegData&);
};

// The order decides which tag is reported when several items are missing: with both a text and the
// tax rates absent, the text's tag goes out.
constexpr RegistrationCheck kRegistrationChecks[] = {
    {RegData::kTaxpayerNumberTag, taxpayerNumberValid},
    {RegData::kRegistrationNumberTag, registrationNumberValid},
    {RegData::kTextTags[0], hasText<0>},
    {RegData::kTextTags[1], hasText<1>},
    {RegData::kTextTags[2], hasText<2>},
    {TaxRate::kFirstTag, anyTaxDefined},
};

// The registration elements of the stored body before the tax rates, in
// stored order.
constexpr uint16_t kRegistrationTags[] = {
    RegData::kRegistrationNumberTag, RegData::kTaxpayerNumberTag, RegData::kTextTags[0],
    RegData::kTextTags[1],           RegData::kTextTags[2],       RegData::kArchiveIdTag,
};

// The registration text slot of a tag, or kTexts.
size_t textIndex(uint16_t tag) {
  // Without a match the loop ends at kTexts, so callers must compare the result with kTexts before
  // using it as a slot.
  size_t i = 0;
  while (i < RegData::kTexts && RegData::kTextTags[i] != tag) ++i;
  return i;
}

}  // namespace

FiscalizationDocument::FiscalizationDocument()
    : BaseWorkDocument(kFiscalizationDoc, nullptr, nullptr) {}

FiscalizationDocument::FiscalizationDocument(const ModelData* modelData, const Cashier& cashier)
    : BaseWorkDocument(kFiscalizationDoc, modelData, nullptr) {
  cashier_ = cashier;
}

std::unique_ptr<BaseWorkDocument> FiscalizationDocument::clone() const {
  auto copy = std::make_unique<FiscalizationDocument>();
  copyTo(copy.get());
  return copy;
}

// Checks only the model record, where the base version also verifies the registration record. That
// record is built by this document and sealed in prepareClose; isComplete still demands that it is
// valid, and the inherited checkSign verifies both.
bool FiscalizationDocument::sign(std::string_view key, std::string_view serial) {
  if (!modelData_.verify(key)) return false;
  fiscalSign_ = computeSign(key, serial);
  return true;
}

std::string FiscalizationDocument::title() const {
  return cp866("Отчет о фискализации/перерегистрации");
}

// Nothing is printed when the document opens; the usual opening block is available through
// printReportHeader instead.
std::string FiscalizationDocument::printOpening() const {
  return std::string();
}

std::string FiscalizationDocument::printReportHeader() const {
  return BaseDocument::printOpening();
}

// Texts are tried first, then tax rate slots, and the base takes what is left, namely the cashier
// name. A refused element leaves regData_ as it was, and sending a valid one again replaces the
// slot.
int FiscalizationDocument::addTag(const TlvTag& tag, std::string* printOut) {
  if (size_t i = textIndex(tag.tag()); i < RegData::kTexts) {
    if (tag.value().empty() || tag.value().size() > kMaxRegistrationText) {
      return kBadRegistrationElement;
    }
    regData_.setRegistrationText(i, tag.value());
    return 0;
  }
  if (TaxRate::isSlotTag(tag.tag())) {
    TaxRate entry;
    size_t slot = 0;
    // fromTlv also reports the slot the tag stands for. A rate that decodes but has no name is
    // refused too.
    if (!entry.fromTlv(tag, &slot) || entry.name().empty()) return kBadRegistrationElement;
    regData_.setTaxRate(slot, entry);
    return 0;
  }
  return BaseWorkDocument::addTag(tag, printOut);
}

int FiscalizationDocument::prepareClose(uint32_t now, std::string_view key,
                                        std::string_view payload, uint16_t* missingTag) {
  // A payload of any other size is not an error in itself: the numbers already in the record stay
  // and go through the checks below.
  if (payload.size() == kNumbersPayloadSize) {
    regData_.setTaxpayerNumber(payload.substr(0, RegData::kTaxpayerNumberSize));
    regData_.setRegistrationNumber(
        payload.substr(RegData::kTaxpayerNumberSize, RegData::kRegistrationNumberSize));
  }
  dateTime_ = now;
  if (int code = checkCashierName(*this, missingTag); code != 0) return code;
  for (const RegistrationCheck& check : kRegistrationChecks) {
    if (!check.passes(regData_)) {
      *missingTag = check.tag;
      return kMissingItem;
    }
  }
  // The time goes in before the seal, so that the seal is computed over the finished record. The
  // serial and key used here are the ones later verification needs.
  regData_.setRegistrationTime(now);
  return regData_.seal(modelData_.serialText(), key) ? 0 : kRegistrationNotValid;
}

// The own table is searched before the base is called, because the date and time tag occurs in
// both and here it must also set the registration time.
void FiscalizationDocument::setStoredTag(const TlvTag& tag) {
  using Restore = void (*)(FiscalizationDocument&, const TlvTag&);
  struct Row {
    uint16_t tag;
    Restore restore;
  };
  // The registration fields and the counters; the text and tax rate slots
  // follow.
  static constexpr Row kRows[] = {
      {kDateTimeTag,
       [](FiscalizationDocument& d, const TlvTag& t) {
         // One stored element restores two fields, mirroring prepareClose, which gives both the
         // same time.
         d.dateTime_ = t.getU32Wide();
         d.regData_.setRegistrationTime(d.dateTime_);
       }},
      {RegData::kRegistrationNumberTag,
       [](FiscalizationDocument& d, const TlvTag& t) {
         d.regData_.setRegistrationNumber(t.value());
       }},
      {RegData::kTaxpayerNumberTag,
       [](FiscalizationDocument& d, const TlvTag& t) { d.regData_.setTaxpayerNumber(t.value()); }},
      {RegData::kArchiveIdTag,
       [](FiscalizationDocument& d, const TlvTag& t) { d.regData_.setArchiveId(t.getU32()); }},
      {kTagRegistrationCounters,
       [](FiscalizationDocument& d, const TlvTag& t) {
         Counters counters;
         tlvToCounters(t, &counters);
         d.regCounters_ = counters;
       }},
  };
  for (const Row& row : kRows) {
    if (row.tag == tag.tag()) {
      row.restore(*this, tag);
      return;
    }
  }
  if (size_t i = textIndex(tag.tag()); i < RegData::kTexts) {
    regData_.setRegistrationText(i, tag.value());
    return;
  }
  if (TaxRate::isSlotTag(tag.tag())) {
    TaxRate entry;
    size_t slot = 0;
    // A rate that cannot be decoded is skipped without the unknown-tag message, as the return
    // below keeps it from reaching the base.
    if (entry.fromTlv(tag, &slot)) regData_.setTaxRate(slot, entry);
    return;
  }
  BaseWorkDocument::setStoredTag(tag);
}

// Order is base elements, registration fields, tax rates, then counters; it determines the body's
// bytes and so its CRC.
std::string FiscalizationDocument::storedBody() const {
  std::string body = BaseWorkDocument::storedBody();
  for (uint16_t tag : kRegistrationTags) append(&body, regData_.tlvFor(tag));
  for (size_t i = 0; i < TaxRate::kSlots; ++i) {
    TaxRate entry = regData_.taxRate(i);
    // Unused slots are left out. The slot index is passed to toTlv, so a rate returns to its own
    // slot on restore even when slots before it were skipped.
    if (entry.isValid()) append(&body, entry.toTlv(i));
  }
  TlvTag e;
  if (regCounters_ && countersToTlv(kTagRegistrationCounters, *regCounters_, &e)) {
    append(&body, e);
  }
  return body;
}

// The shift number takes four bytes here, against two in the shift and cash documents, so this
// layout must not be aligned with theirs.
std::string FiscalizationDocument::signData() const {
  std::string data;
  putFixed32(&data, regData_.sealValue());
  putFixed32(&data, shiftNumber_);
  putFixed32(&data, dateTime_);
  return data;
}

std::string FiscalizationDocument::printCountersBlock() const {
  return countersText(regCounters(), CountersKind::kSinceRegistration, &regData_);
}

// The sign covers the seal value, so resealing has to come before signing; a sign taken earlier
// stops matching if the value changes.
bool FiscalizationDocument::resealRegistration(std::string_view key) {
  return regData_.seal(modelData_.serialText(), key);
}

}  // namespace fr
