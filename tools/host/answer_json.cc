/*
 * Turns an answer into one JSON object. answerJson writes the head from the code tables, then has
 * the data decoded: by its kind when the code is 0, by command and code when the request failed.
 * In most cases a decoder fills a typed record first and a fields function then writes it out, so
 * a record the decoder rejects adds no fields. Data left undecoded is shown as masked hexadecimal
 * instead. Fields come out in the order they are assigned, so moving an assignment changes the
 * output.
 */
#include "tools/host/answer_json.h"

#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "tools/host/answer_codes.h"
#include "tools/host/answers.h"
#include "tools/host/commands.h"
#include "tools/host/names.h"
#include "tools/host/secrets.h"
#include "tools/host/table_records.h"
#include "tools/host/tags.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

// Money as people write it: "12.50".
Json money(int64_t kopecks) {
  // The amount becomes a JSON string, not a number, so a reader's floating point cannot alter it.
  return moneyText(kopecks);
}

// For the unsigned sums of the counters. The value is passed on as signed, so it must stay below
// 2^63.
Json money(uint64_t kopecks) {
  return money(static_cast<int64_t>(kopecks));
}

// Register texts are CP866 while JSON strings must be UTF-8, so a text has to pass through here
// before it enters an object.
Json text(std::string_view cp866) {
  return cp866ToUtf8(cp866);
}

// A code without a name is still shown by number, as in "type 9".
Json kindName(std::span<const NamedCode> names, uint8_t code) {
  std::string_view n = nameOf(names, code);
  return n.empty() ? "type " + std::to_string(code) : std::string(n);
}

void shiftStatusFields(const ShiftStatus& s, Json* f) {
  (*f)["shiftOpen"] = s.shiftOpen;
  (*f)["shiftNumber"] = s.shiftNumber;
  (*f)["receiptsInShift"] = s.receiptNumber;
  (*f)["shiftOpenDocNumber"] = s.cycle.openDocNumber;
  // Each addTime call adds two fields, here shiftOpenTime and shiftOpenTimeEpoch.
  addTime(f, "shiftOpenTime", s.cycle.openTime);
  (*f)["lastShiftDocNumber"] = s.cycle.lastShiftDocNumber;
  addTime(f, "shiftCloseTime", s.cycle.closeTime);
  (*f)["cashInDrawer"] = money(s.cycle.cash);
}

void extendedStatusFields(const ExtendedStatus& s, Json* f) {
  Json set = Json::array();
  // A set bit that has no name in kStatusFlagNames does not appear in this list; it can still be
  // seen in the hexadecimal "flags".
  for (const FlagName& n : kStatusFlagNames) {
    if (s.device.flags & n.bit) set.push_back(n.name);
  }
  const DeviceStatus& d = s.device;
  (*f)["serial"] = text(s.serial);
  (*f)["flags"] = hexNumberText(d.flags, 4);
  (*f)["flagsSet"] = std::move(set);
  (*f)["registrationCount"] = d.registrationCount;
  (*f)["shiftNumber"] = d.shiftNumber;
  (*f)["lastDocNumber"] = d.lastDocNumber;
  addTime(f, "lastDocTime", d.lastDocTime);
  (*f)["receiptsInShift"] = d.receiptNumber;
  (*f)["openDocType"] = d.openDocType;
  // Type 0 means no document is open. The number is given in any case, the name only for an open
  // document.
  if (d.openDocType != 0) (*f)["openDoc"] = kindName(documentTypeNames(), d.openDocType);
  (*f)["freeCapacity"] = d.freeCapacity;
}

// Fields follow the order of the children in the record, and children with other tags are passed
// over.
void taxRateFields(const TlvTag& e, Json* f) {
  for (const TlvTag& c : e.children()) {
    if (c.tag() == tag::kTaxKind) (*f)["kind"] = kindName(taxKindNames(), c.getU8());
    // money takes int64_t or uint64_t, and a bare uint16_t would fit both equally well, so the
    // cast picks one. The rate is in hundredths: 2000 prints as "20.00".
    if (c.tag() == tag::kTaxRate) (*f)["rate"] = money(static_cast<int64_t>(c.getU16()));
    // "name" already names the registration field.
    if (c.tag() == tag::kTaxName) (*f)["taxName"] = text(c.value());
  }
}

void registrationItemFields(const TlvTag& e, Json* f) {
  // Tag 0 stands for an item that is not there. "present" is written in this case only, so an item
  // that exists is recognised by its "tag".
  if (e.tag() == 0) {
    (*f)["present"] = false;
    return;
  }
  (*f)["tag"] = e.tag();
  std::string_view name = tag::tagName(e.tag());
  if (!name.empty()) (*f)["name"] = std::string(name);
  // The tag decides the form of "value": a time, a number or text. Tags in the tax rate range have
  // no "value" but the fields taxRateFields adds.
  if (e.tag() == tag::kRegistrationTime) {
    addTime(f, "value", e.getU32());
  } else if (e.tag() == tag::kArchiveId) {
    (*f)["value"] = e.getU32();
  } else if (e.tag() >= tag::kTaxRateFirst && e.tag() <= tag::kTaxRateLast) {
    taxRateFields(e, f);
  } else {
    (*f)["value"] = text(fieldText(e.value()));
  }
}

// The record grows with its kind: the base has number, sign and time, the others add the shift
// number, and then cash or receipt fields follow.
void closeFields(const CloseAnswer& a, Json* f) {
  (*f)["docNumber"] = a.docNumber;
  (*f)["fiscalSign"] = a.fiscalSign;
  addTime(f, "dateTime", a.dateTime);
  // A base answer has no shift number, so it must end here rather than show a field that was not
  // received.
  if (a.kind == CloseAnswer::Kind::kBase) return;
  (*f)["shiftNumber"] = a.shiftNumber;
  if (a.kind == CloseAnswer::Kind::kCash) (*f)["cashInDrawer"] = money(a.cashInDrawer);
  if (a.kind == CloseAnswer::Kind::kReceipt) {
    (*f)["receiptNumber"] = a.receiptNumber;
    (*f)["total"] = money(a.total);
    (*f)["change"] = money(a.change);
  }
}

void documentStateFields(const DocumentState& s, Json* f) {
  (*f)["docType"] = s.type;
  (*f)["doc"] = kindName(documentTypeNames(), s.type);
  // The remaining fields belong to receipts; for other documents they are left out, not shown as
  // zero.
  if (!s.isReceipt) return;
  (*f)["operationType"] = s.operationType;
  (*f)["operation"] = kindName(operationTypeNames(), s.operationType);
  (*f)["receiptNumber"] = s.receiptNumber;
  (*f)["itemCount"] = s.itemCount;
  (*f)["total"] = money(s.total);
}

Json operationFields(const OperationCounters& o, bool withTaxes) {
  Json v = Json::object();
  v["count"] = o.count;
  v["total"] = money(o.total);
  v["cash"] = money(o.cash);
  v["nonCash"] = money(o.nonCash);
  // Zero sums are kept, so a sum's place in the list is its index in taxSums.
  if (withTaxes) {
    Json taxes = Json::array();
    for (uint64_t t : o.taxSums) taxes.push_back(money(t));
    v["taxSums"] = std::move(taxes);
  }
  return v;
}

// The order is that of the operation index in Counters::operations and SectionCounters::sums.
// Changing it would put sums under the wrong name.
constexpr const char* kOperationFields[4] = {"sale", "purchase", "saleReturn", "purchaseReturn"};

// firstName is the key for c.shifts, because the same number is a shift number in one answer and a
// count of opened shifts in another.
void countersFields(const Counters& c, const char* firstName, Json* f) {
  (*f)[firstName] = c.shifts;
  (*f)["deposits"] = c.deposits;
  (*f)["depositSum"] = money(c.depositSum);
  (*f)["withdrawals"] = c.withdrawals;
  (*f)["withdrawalSum"] = money(c.withdrawalSum);
  (*f)["receipts"] = c.receipts;
  // The flag also decides about the tax sums below: a record without the drawer cash is shown
  // without them, not with zeros.
  if (c.hasCashInDrawer) (*f)["cashInDrawer"] = money(c.cashInDrawer);
  for (size_t t = 0; t < 4; ++t) {
    (*f)[kOperationFields[t]] = operationFields(c.operations[t], c.hasCashInDrawer);
  }
}

void sectionCountersFields(const SectionCounters& s, Json* f) {
  Json sections = Json::array();
  for (size_t j = 0; j < 20; ++j) {
    // Sums are indexed by operation, then section. The OR is zero only when all four are zero, and
    // such a section is skipped. Readers must therefore go by "section", which counts from 1, and
    // not by place in the list.
    uint64_t any = s.sums[0][j] | s.sums[1][j] | s.sums[2][j] | s.sums[3][j];
    if (any == 0) continue;
    Json v = Json::object();
    v["section"] = j + 1;
    for (size_t t = 0; t < 4; ++t) v[kOperationFields[t]] = money(s.sums[t][j]);
    sections.push_back(std::move(v));
  }
  (*f)["sections"] = std::move(sections);
}

void discountFields(const DiscountEntry& d, Json* f) {
  (*f)["number"] = d.number;
  // A kind above kPercentage marks an entry without a discount: it is shown as "none" and its
  // value is left out.
  bool valid = d.kind <= kPercentage;
  (*f)["kind"] = d.kind == kPercentage ? "percent" : valid ? "sum" : "none";
  // A percentage is held in hundredths as well, so it prints like money.
  if (valid) (*f)["value"] = money(d.value);
  (*f)["name"] = text(d.name);
}

// Decodes the data with decode and, when it has its size, adds its fields.
template <class T, class Fields>
bool decodeWith(bool (*decode)(std::string_view, T*), std::string_view data, Json* f,
                Fields fields) {
  T record;
  // Returning before fields runs leaves *f untouched, so answerJson can show the raw data beside
  // an empty "fields".
  if (!decode(data, &record)) return false;
  fields(record, f);
  return true;
}

// Decodes successful data into *f; false when it does not have its size.
bool decodeInto(AnswerKind kind, const std::string& data, Json* f) {
  // There is no default, so a compiler with switch warnings can point out a kind added to the enum
  // but not handled here.
  switch (kind) {
    case AnswerKind::kNone:
      // No data is what is expected, so it counts as decoded. Unexpected bytes give false and are
      // then shown as "data".
      return data.empty();
    case AnswerKind::kBytes:
      // False is the normal result here: it makes answerJson show the bytes as hexadecimal.
      return false;
    case AnswerKind::kShiftStatus:
      return decodeWith(decodeShiftStatus, data, f, shiftStatusFields);
    case AnswerKind::kExtendedStatus:
      return decodeWith(decodeExtendedStatus, data, f, extendedStatusFields);
    case AnswerKind::kModel:
      return decodeWith(decodeModelInfo, data, f, [](const ModelInfo& m, Json* f) {
        (*f)["modelCode"] = m.modelCode;
        (*f)["serial"] = text(m.serial);
        (*f)["name"] = text(m.name);
      });
    case AnswerKind::kIdentity:
      // The key's size is shown in place of its bytes, so it does not reach a terminal or a log
      // through the fields.
      return decodeWith(decodeDeviceIdentity, data, f, [](const DeviceIdentity& d, Json* f) {
        (*f)["version"] = d.version.text();
        (*f)["fixed"] = hexText(d.fixed);
        (*f)["key"] = "not shown (" + std::to_string(d.key.size()) + " bytes)";
      });
    case AnswerKind::kVersion:
      return decodeWith(decodeProgramVersion, data, f,
                        [](const ProgramVersion& v, Json* f) { (*f)["version"] = v.text(); });
    case AnswerKind::kRegistrationItem:
      return decodeWith(decodeRegistrationItem, data, f, registrationItemFields);
    case AnswerKind::kClose:
      return decodeWith(decodeCloseAnswer, data, f, closeFields);
    case AnswerKind::kDocumentState:
      return decodeWith(decodeDocumentState, data, f, documentStateFields);
    case AnswerKind::kShiftCounters:
    case AnswerKind::kRegistrationCounters: {
      // Both kinds share one layout and differ in what the first number means.
      const char* first = kind == AnswerKind::kShiftCounters ? "shiftNumber" : "shiftsOpened";
      return decodeWith(decodeCounters, data, f,
                        [first](const Counters& c, Json* f) { countersFields(c, first, f); });
    }
    case AnswerKind::kGrossCounters:
      return decodeWith(decodeGrossCounters, data, f,
                        [](const Counters& c, Json* f) { countersFields(c, "shiftNumber", f); });
    case AnswerKind::kSectionCounters:
      return decodeWith(decodeSectionCounters, data, f, sectionCountersFields);
    case AnswerKind::kClock:
      return decodeWith(decodeU32, data, f, [](uint32_t t, Json* f) { addTime(f, "time", t); });
    case AnswerKind::kCashierEntry:
      return decodeWith(decodeCashier, data, f, [](const CashierEntry& c, Json* f) {
        (*f)["number"] = c.number;
        (*f)["rights"] = hexNumberText(c.rights, 4);
        (*f)["rightsSet"] = rightsText(c.rights);
        (*f)["name"] = text(c.name);
      });
    case AnswerKind::kSectionEntry:
      return decodeWith(decodeSection, data, f, [](const SectionEntry& s, Json* f) {
        (*f)["number"] = s.number;
        (*f)["name"] = text(s.name);
      });
    case AnswerKind::kDiscountEntry:
      return decodeWith(decodeDiscount, data, f, discountFields);
    case AnswerKind::kRounding:
    case AnswerKind::kPaperWidth:
      if (data.size() != 1) return false;
      (*f)[kind == AnswerKind::kRounding ? "rounding" : "width"] = byteAt(data, 0);
      return true;
    // The whole word is shown in hexadecimal, and bit 0 also under a name of its own.
    case AnswerKind::kPrinterFlags:
      return decodeWith(decodeU32, data, f, [](uint32_t flags, Json* f) {
        (*f)["flags"] = hexNumberText(flags, 8);
        (*f)["longItemLayout"] = (flags & 1) != 0;
      });
  }
  return false;
}

// The data a failed answer carries, when the tool knows it.
bool decodeFailure(uint8_t command, const Answer& a, Json* f) {
  uint16_t missing;
  // For 37 the data is the tag of the missing element. missing holds a value only if decodeU16
  // succeeded, so the order of the two tests matters.
  if (a.code == 37 && decodeU16(a.data, &missing)) {
    (*f)["missingTag"] = missing;
    std::string_view name = tag::tagName(missing);
    if (!name.empty()) (*f)["missing"] = std::string(name);
    return true;
  }
  uint32_t last;
  // Tells where a stopped control tape can go on: after document 41 was the last one printed,
  // continueFrom is 42.
  if (command == kControlTape && decodeU32(a.data, &last)) {
    (*f)["lastPrinted"] = last;
    (*f)["continueFrom"] = last + 1;
    return true;
  }
  // A failure without data counts as decoded and gets no "data" field.
  return a.data.empty();
}

}  // namespace

std::string jsonLine(const Json& value) {
  // An indent of -1 keeps everything on one line. With the default error handler a byte that is
  // not UTF-8 would throw instead of being replaced.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void addTime(Json* object, const std::string& name, uint32_t seconds) {
  // Both keys are written for 0 as well, so a reader finds the same keys in each answer.
  if (seconds == 0) {
    (*object)[name] = nullptr;
    (*object)[name + "Epoch"] = nullptr;
    return;
  }
  (*object)[name] = isoTimeText(seconds);
  (*object)[name + "Epoch"] = seconds;
}

Json answerJson(uint8_t command, AnswerKind kind, const Answer& answer) {
  std::string_view request = commandName(command);
  // The resend byte asks for an earlier answer again, so it is shown under a name of its own.
  if (command == kResendByte) request = "last answer";
  Json v = Json::object();
  v["command"] = command;
  v["request"] = request.empty() ? "command " + std::to_string(command) : std::string(request);
  v["id"] = answer.id;
  v["code"] = answer.code;
  v["name"] = std::string(answerCodeName(answer.code));
  v["text"] = std::string(answerCodeText(command, answer.code));
  if (dropsOpenDocument(command, answer.code)) v["documentDropped"] = true;
  Json fields = Json::object();
  // The kind describes successful data only, so a failed answer is decoded by its command and code
  // instead.
  bool decoded = answer.code == 0 ? decodeInto(kind, answer.data, &fields)
                                  : decodeFailure(command, answer, &fields);
  v["fields"] = std::move(fields);
  // Bytes that were not decoded may hold a secret, so answerSecrets picks the parts to mask from
  // the command and the data.
  if (!decoded) v["data"] = maskedHex(answer.data, answerSecrets(command, answer.data));
  return v;
}

}  // namespace fr::host
