/*
 * Turns an answer into a tree of named values and prints that tree as text. The code picks the
 * path: 0 sends the data to the decoder for the expected kind, another code to the few failures
 * that carry known data. The struct from answers.cc then goes to a function that adds its fields
 * under fixed names. Data that fits no decoder is shown as hex with its secrets masked, so an
 * unexpected answer is still visible. The text form relies on the keys that describeAnswer always
 * adds.
 */
#include "tools/host/describe.h"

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

Value money(int64_t kopecks) {
  return Value::text(moneyText(kopecks));
}

Value money(uint64_t kopecks) {
  // Sums arrive unsigned but are formatted as signed, so a value of 2^63 or more shows as
  // negative.
  return money(static_cast<int64_t>(kopecks));
}

// A time of the register; 0 means none.
Value time(uint32_t t) {
  // Zero would otherwise print as a real date, for example as the closing time of a shift that is
  // still open.
  return Value::text(t == 0 ? std::string("-") : localTimeText(t));
}

Value text(std::string_view cp866) {
  return Value::text(cp866ToUtf8(cp866));
}

Value hexNumber(uint32_t v, int digits) {
  return Value::text(hexNumberText(v, digits));
}

Value kindName(std::span<const NamedCode> names, uint8_t code) {
  std::string_view n = nameOf(names, code);
  // A code without a name stays readable by its number: an unnamed 99 gives "type 99".
  return Value::text(n.empty() ? "type " + std::to_string(code) : std::string(n));
}

void shiftStatusFields(const ShiftStatus& s, Value* f) {
  f->add("shiftOpen", Value::boolean(s.shiftOpen))
      .add("shiftNumber", Value::number(s.shiftNumber))
      .add("receiptsInShift", Value::number(s.receiptNumber))
      .add("shiftOpenDocNumber", Value::number(s.cycle.openDocNumber))
      .add("shiftOpenTime", time(s.cycle.openTime))
      .add("lastShiftDocNumber", Value::number(s.cycle.lastShiftDocNumber))
      .add("shiftCloseTime", time(s.cycle.closeTime))
      .add("cashInDrawer", money(s.cycle.cash));
}

void extendedStatusFields(const ExtendedStatus& s, Value* f) {
  Value set = Value::list();
  for (const FlagName& n : kStatusFlagNames) {
    // Only named bits appear in this list. The hex "flags" field holds the full value, so a bit
    // without a name is still shown there.
    if (s.device.flags & n.bit) set.push(Value::text(n.name));
  }
  const DeviceStatus& d = s.device;
  f->add("serial", text(s.serial))
      .add("flags", hexNumber(d.flags, 4))
      .add("flagsSet", std::move(set))
      .add("registrationCount", Value::number(d.registrationCount))
      .add("shiftNumber", Value::number(d.shiftNumber))
      .add("lastDocNumber", Value::number(d.lastDocNumber))
      .add("lastDocTime", time(d.lastDocTime))
      .add("receiptsInShift", Value::number(d.receiptNumber))
      .add("openDocType", Value::number(d.openDocType));
  // Added only for an open document, since type 0 means there is none and would otherwise be shown
  // as a document type.
  if (d.openDocType != 0) f->add("openDoc", kindName(documentTypeNames(), d.openDocType));
  f->add("freeCapacity", Value::number(d.freeCapacity));
}

void taxRateFields(const TlvTag& e, Value* f) {
  for (const TlvTag& c : e.children()) {
    if (c.tag() == tag::kTaxKind) f->add("kind", kindName(taxKindNames(), c.getU8()));
    // The rate is held in hundredths of a percent, so the money format puts its decimal point in
    // the right place.
    if (c.tag() == tag::kTaxRate) f->add("rate", money(static_cast<int64_t>(c.getU16())));
    // "name" already names the registration field.
    if (c.tag() == tag::kTaxName) f->add("taxName", text(c.value()));
  }
}

void registrationItemFields(const TlvTag& e, Value* f) {
  // Tag 0 is what decodeRegistrationItem leaves for empty data, meaning the register does not hold
  // the requested tag. This is a result, not a failure.
  if (e.tag() == 0) {
    f->add("present", Value::boolean(false));
    return;
  }
  f->add("tag", Value::number(e.tag()));
  std::string_view name = tag::tagName(e.tag());
  if (!name.empty()) f->add("name", Value::text(std::string(name)));
  if (e.tag() == tag::kRegistrationTime) {
    f->add("value", time(e.getU32()));
  } else if (e.tag() == tag::kArchiveId) {
    f->add("value", Value::number(e.getU32()));
  } else if (e.tag() >= tag::kTaxRateFirst && e.tag() <= tag::kTaxRateLast) {
    taxRateFields(e, f);
  } else {
    // Every tag not handled above is treated as text, so a new numeric tag needs its own branch or
    // its bytes will be printed as characters.
    f->add("value", text(fieldText(e.value())));
  }
}

void closeFields(const CloseAnswer& a, Value* f) {
  f->add("docNumber", Value::number(a.docNumber))
      .add("fiscalSign", Value::number(a.fiscalSign))
      .add("dateTime", time(a.dateTime));
  // The base answer ends before the shift number. Returning here keeps the default 0 from being
  // shown as if the register had sent it.
  if (a.kind == CloseAnswer::Kind::kBase) return;
  f->add("shiftNumber", Value::number(a.shiftNumber));
  if (a.kind == CloseAnswer::Kind::kCash) f->add("cashInDrawer", money(a.cashInDrawer));
  if (a.kind == CloseAnswer::Kind::kReceipt) {
    f->add("receiptNumber", Value::number(a.receiptNumber))
        .add("total", money(a.total))
        .add("change", money(a.change));
  }
}

void documentStateFields(const DocumentState& s, Value* f) {
  f->add("docType", Value::number(s.type)).add("doc", kindName(documentTypeNames(), s.type));
  if (!s.isReceipt) return;
  f->add("operationType", Value::number(s.operationType))
      .add("operation", kindName(operationTypeNames(), s.operationType))
      .add("receiptNumber", Value::number(s.receiptNumber))
      .add("itemCount", Value::number(s.itemCount))
      .add("total", money(s.total));
}

Value operationFields(const OperationCounters& o, bool withTaxes) {
  Value v = Value::object();
  v.add("count", Value::number(o.count))
      .add("total", money(o.total))
      .add("cash", money(o.cash))
      .add("nonCash", money(o.nonCash));
  if (withTaxes) {
    Value taxes = Value::list();
    for (uint64_t t : o.taxSums) taxes.push(money(t));
    v.add("taxSums", std::move(taxes));
  }
  return v;
}

// The order is that of the operation blocks and of the first index of SectionCounters::sums;
// changing it would put sums under the wrong names.
constexpr const char* kOperationFields[4] = {"sale", "purchase", "saleReturn", "purchaseReturn"};

// The first counter differs in meaning between the commands, so the caller supplies its name.
// hasCashInDrawer also decides about the tax sums, because the gross counters lack both.
void countersFields(const Counters& c, const char* firstName, Value* f) {
  f->add(firstName, Value::number(c.shifts))
      .add("deposits", Value::number(c.deposits))
      .add("depositSum", money(c.depositSum))
      .add("withdrawals", Value::number(c.withdrawals))
      .add("withdrawalSum", money(c.withdrawalSum))
      .add("receipts", Value::number(c.receipts));
  if (c.hasCashInDrawer) f->add("cashInDrawer", money(c.cashInDrawer));
  for (size_t t = 0; t < 4; ++t) {
    f->add(kOperationFields[t], operationFields(c.operations[t], c.hasCashInDrawer));
  }
}

void sectionCountersFields(const SectionCounters& s, Value* f) {
  Value sections = Value::list();
  for (size_t j = 0; j < 20; ++j) {
    // The OR is zero only when all four sums are zero, and unlike an addition it cannot wrap round
    // to zero. A section with sums 0, 500, 0, 0 is shown with all four; one with only zeros is
    // skipped.
    uint64_t any = s.sums[0][j] | s.sums[1][j] | s.sums[2][j] | s.sums[3][j];
    if (any == 0) continue;
    Value v = Value::object();
    // Sections are numbered from 1 and the array from 0, so index 0 is shown as section 1.
    v.add("section", Value::number(static_cast<uint64_t>(j + 1)));
    for (size_t t = 0; t < 4; ++t) v.add(kOperationFields[t], money(s.sums[t][j]));
    sections.push(std::move(v));
  }
  f->add("sections", std::move(sections));
}

void discountFields(const DiscountEntry& d, Value* f) {
  f->add("number", Value::number(d.number));
  // A kind above kPercentage marks an entry that holds no discount. It is shown as "none" and its
  // value is left out.
  bool valid = d.kind <= kPercentage;
  f->add("kind", Value::text(d.kind == kPercentage ? "percent" : valid ? "sum" : "none"));
  // A percentage is held in hundredths as well, so it prints like money.
  if (valid) f->add("value", money(d.value));
  f->add("name", text(d.name));
}

// Decodes the data with decode and, when it has its size, adds its fields.
template <class T, class Fields>
bool decodeWith(bool (*decode)(std::string_view, T*), std::string_view data, Value* f,
                Fields fields) {
  // T is taken from the decoder's signature, so a decoder and a field function for different
  // records do not compile together. Fields are added only after decoding succeeds, so *f stays
  // untouched on false.
  T record;
  if (!decode(data, &record)) return false;
  fields(record, f);
  return true;
}

// Decodes successful data into *f; false when it does not have its size.
bool decodeInto(AnswerKind kind, const std::string& data, Value* f) {
  switch (kind) {
    case AnswerKind::kNone:
      // Data where none is expected counts as not decoded, which makes the caller print it. kBytes
      // below always does so, to get the hex form.
      return data.empty();
    case AnswerKind::kBytes:
      return false;
    case AnswerKind::kShiftStatus:
      return decodeWith(decodeShiftStatus, data, f, shiftStatusFields);
    case AnswerKind::kExtendedStatus:
      return decodeWith(decodeExtendedStatus, data, f, extendedStatusFields);
    case AnswerKind::kModel:
      return decodeWith(decodeModelInfo, data, f, [](const ModelInfo& m, Value* f) {
        f->add("modelCode", Value::number(m.modelCode))
            .add("serial", text(m.serial))
            .add("name", text(m.name));
      });
    case AnswerKind::kIdentity:
      // The device key is replaced by its length, 16, so that it reaches neither the text nor the
      // JSON output. Keep it that way when adding fields here.
      return decodeWith(decodeDeviceIdentity, data, f, [](const DeviceIdentity& d, Value* f) {
        f->add("version", Value::text(d.version.text()))
            .add("fixed", Value::text(hexText(d.fixed)))
            .add("key", Value::text("not shown (" + std::to_string(d.key.size()) + " bytes)"));
      });
    case AnswerKind::kVersion:
      return decodeWith(decodeProgramVersion, data, f, [](const ProgramVersion& v, Value* f) {
        f->add("version", Value::text(v.text()));
      });
    case AnswerKind::kRegistrationItem:
      return decodeWith(decodeRegistrationItem, data, f, registrationItemFields);
    case AnswerKind::kClose:
      return decodeWith(decodeCloseAnswer, data, f, closeFields);
    case AnswerKind::kDocumentState:
      return decodeWith(decodeDocumentState, data, f, documentStateFields);
    case AnswerKind::kShiftCounters:
    case AnswerKind::kRegistrationCounters: {
      // Both commands have the same 406-byte layout; only the meaning of the first number differs.
      const char* first = kind == AnswerKind::kShiftCounters ? "shiftNumber" : "shiftsOpened";
      return decodeWith(decodeCounters, data, f,
                        [first](const Counters& c, Value* f) { countersFields(c, first, f); });
    }
    case AnswerKind::kGrossCounters:
      return decodeWith(decodeGrossCounters, data, f,
                        [](const Counters& c, Value* f) { countersFields(c, "shiftNumber", f); });
    case AnswerKind::kSectionCounters:
      return decodeWith(decodeSectionCounters, data, f, sectionCountersFields);
    case AnswerKind::kClock:
      return decodeWith(decodeU32, data, f, [](uint32_t t, Value* f) {
        f->add("time", time(t)).add("seconds", Value::number(t));
      });
    case AnswerKind::kCashierEntry:
      return decodeWith(decodeCashier, data, f, [](const CashierEntry& c, Value* f) {
        f->add("number", Value::number(c.number))
            .add("rights", hexNumber(c.rights, 4))
            .add("rightsSet", Value::text(rightsText(c.rights)))
            .add("name", text(c.name));
      });
    case AnswerKind::kSectionEntry:
      return decodeWith(decodeSection, data, f, [](const SectionEntry& s, Value* f) {
        f->add("number", Value::number(s.number)).add("name", text(s.name));
      });
    case AnswerKind::kDiscountEntry:
      return decodeWith(decodeDiscount, data, f, discountFields);
    case AnswerKind::kRounding:
    case AnswerKind::kPaperWidth:
      if (data.size() != 1) return false;
      f->add(kind == AnswerKind::kRounding ? "rounding" : "width", Value::number(byteAt(data, 0)));
      return true;
    case AnswerKind::kPrinterFlags:
      return decodeWith(decodeU32, data, f, [](uint32_t flags, Value* f) {
        // The lowest bit is also shown as a named field, and the full value stays in the
        // eight-digit hex.
        f->add("flags", hexNumber(flags, 8)).add("longItemLayout", Value::boolean(flags & 1));
      });
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new
  // AnswerKind. A value outside the enum ends here and is shown as hex.
  return false;
}

// The data a failed answer carries, when the tool knows it.
bool decodeFailure(uint8_t command, const Answer& a, Value* f) {
  uint16_t missing;
  // Code 37 comes with the two-byte tag of a missing element. Data of another length falls through
  // to the tests below.
  if (a.code == 37 && decodeU16(a.data, &missing)) {
    f->add("missingTag", Value::number(missing));
    std::string_view name = tag::tagName(missing);
    if (!name.empty()) f->add("missing", Value::text(std::string(name)));
    return true;
  }
  uint32_t last;
  // The tape stopped early: last is the final document printed in full, so a stop after 120 gives
  // continueFrom 121.
  if (command == kControlTape && decodeU32(a.data, &last)) {
    f->add("lastPrinted", Value::number(last)).add("continueFrom", Value::number(last + 1));
    return true;
  }
  // A refusal usually needs no data. Empty counts as decoded, so no empty "data" field is added.
  return a.data.empty();
}

}  // namespace

Value describeAnswer(uint8_t command, AnswerKind kind, const Answer& answer) {
  std::string_view request = commandName(command);
  // The resend byte has no row in the command table and would otherwise show as "command 5".
  if (command == kResendByte) request = "last answer";
  Value v = Value::object();
  v.add("command", Value::number(command))
      .add("request", Value::text(request.empty() ? "command " + std::to_string(command)
                                                  : std::string(request)))
      .add("id", Value::number(answer.id))
      .add("code", Value::number(answer.code))
      .add("result", Value::text(std::string(answerCodeName(command, answer.code))));
  Value fields = Value::object();
  bool decoded = answer.code == 0 ? decodeInto(kind, answer.data, &fields)
                                  : decodeFailure(command, answer, &fields);
  // Added even when empty, because answerText looks it up without a check.
  v.add("fields", std::move(fields));
  if (!decoded) {
    // An identity answer of the wrong length could still contain the key, so the raw bytes are
    // masked before they are shown.
    v.add("data", Value::text(maskedHex(answer.data, answerSecrets(command, answer.data))));
  }
  return v;
}

std::string answerText(const Value& d) {
  // Takes only a value made by describeAnswer: request, code, result and fields are dereferenced
  // directly. "data" is there only for undecoded answers and is therefore tested.
  std::string out = d.find("request")->scalar() + ": " + d.find("code")->scalar() + " " +
                    d.find("result")->scalar() + "\n";
  out += d.find("fields")->textLines(2);
  if (const Value* data = d.find("data")) out += "  data: " + data->scalar() + "\n";
  return out;
}

}  // namespace fr::host
