/*
 * Translates the JSON body of a request into the list of register commands that carries it out,
 * without sending any of them. Each plan function reads the body through Fields, stops at the
 * first problem with a message in *error, and otherwise appends Steps of command, payload,
 * expected answer kind and body path. The steps are in the order the register must get them: a
 * document is opened, filled and closed. A plan is built in a local variable and moved to *out at
 * the end, so a refused body leaves *out as it was.
 */
#include "tools/bridge/request_plans.h"

#include "tools/host/commands.h"
#include "tools/host/names.h"
#include "tools/host/table_records.h"
#include "tools/host/units.h"

namespace fr::bridge {
namespace {

using host::AnswerKind;

void add(std::vector<Step>* steps, uint8_t command, std::string payload,
         AnswerKind kind = AnswerKind::kNone) {
  // The last member, the path in the body, stays empty: these steps belong to the request as a
  // whole and not to one entry of a list.
  steps->push_back(Step{command, std::move(payload), kind, {}});
}

// The optional name that replaces the cashier's name on the document.
bool cashierName(const Fields& f, std::string* name, std::string* error) {
  return f.text("cashierName", host::kMaxOpenCashierName, false, true, name, error);
}

// Open, then close with closePayload: a document in one go.
bool oneShot(const Json& body, const host::Login& login, uint8_t open, uint8_t close,
             const std::string& closePayload, std::initializer_list<std::string_view> allowed,
             DocumentPlan* out, std::string* error) {
  // Both the field names and the cashier's name are checked before a step is built. The open step
  // carries the login and name; the close step is the one whose answer is decoded, as kClose.
  Fields f;
  std::string name;
  if (!Fields::open(body, "", allowed, &f, error) || !cashierName(f, &name, error)) return false;
  DocumentPlan plan;
  add(&plan.steps, open, host::openDocumentPayload(login, name));
  add(&plan.steps, close, closePayload, AnswerKind::kClose);
  *out = std::move(plan);
  return true;
}

// Deposit and withdrawal differ in their two commands alone. The amount is read here because it
// goes into the close payload, which must be ready before oneShot() is called; oneShot() then
// opens the body again for the cashier's name, hence the same list of fields in both places.
bool cashPlan(const Json& body, const host::Login& login, uint8_t open, uint8_t close,
              DocumentPlan* out, std::string* error) {
  Fields f;
  int64_t amount = 0;
  if (!Fields::open(body, "", {"amount", "cashierName"}, &f, error) ||
      !f.money("amount", true, &amount, error)) {
    return false;
  }
  // Zero is refused as well as a negative amount: 0.00 would make a document that moves no cash.
  if (amount <= 0) return f.fail("amount", "must be above 0.00", error);
  return oneShot(body, login, open, close, host::cashClosePayload(amount),
                 {"amount", "cashierName"}, out, error);
}

bool operationType(const Fields& f, uint8_t* out, std::string* error) {
  // Leaves *out untouched, so the caller's preset value stands; receiptPlan() presets a sale.
  if (!f.has("operation")) return true;
  const Json& v = f.at("operation");
  if (v.is_string()) {
    // A string must be one of the listed names. An unknown one is not tried as a number, so "1" in
    // quotes falls through to the refusal below, as do -1 and 1.5. A number is compared as 64 bits
    // before it is narrowed; otherwise 256 would pass as 0.
    if (std::optional<uint8_t> code =
            host::codeOf(host::operationTypeNames(), v.get<std::string>())) {
      *out = *code;
      return true;
    }
  } else if (v.is_number_unsigned() && v.get<uint64_t>() <= host::kMaxOperationType) {
    *out = static_cast<uint8_t>(v.get<uint64_t>());
    return true;
  }
  return f.fail("operation",
                "must be one of " + host::namesList(host::operationTypeNames()) +
                    ", or a number from 0 to " + std::to_string(host::kMaxOperationType),
                error);
}

bool optionalEntry(const Fields& f, std::string_view name, std::optional<uint8_t>* out,
                   std::string* error) {
  // An absent field leaves the optional empty, which the item keeps distinct from any entry
  // number, as those start at 1.
  if (!f.has(name)) return true;
  uint64_t n = 0;
  if (!f.number(name, 1, host::kMaxEntry, true, &n, error)) return false;
  *out = static_cast<uint8_t>(n);
  return true;
}

// Fills *it field by field in a chain that ends at the first bad one, so the error names a single
// field. *it may be half filled on failure and must then be dropped.
bool item(const Fields& f, host::ReceiptItem* it, std::string* error) {
  uint64_t tax = 0;
  if (!f.text("name", host::kMaxItemText, true, true, &it->name, error) ||
      !f.money("price", true, &it->price, error) || !f.quantity("quantity", &it->quantity, error) ||
      !f.number("tax", 1, 5, true, &tax, error) ||
      !f.text("unit", host::kMaxUnit, false, false, &it->unit, error) ||
      !optionalEntry(f, "section", &it->section, error) ||
      !optionalEntry(f, "discount", &it->discount, error) ||
      !f.text("code", host::kMaxItemText, false, false, &it->code, error) ||
      !f.text("extraCode", host::kMaxItemText, false, false, &it->extraCode, error)) {
    return false;
  }
  it->taxNumber = static_cast<uint8_t>(tax);
  // Presence is tested first, so that a discount sum left out stays an empty optional while one
  // given as zero is held as a value. The same goes for the text below.
  if (f.has("discountSum")) {
    int64_t sum = 0;
    if (!f.money("discountSum", true, &sum, error)) return false;
    it->discountSum = sum;
  }
  if (f.has("text")) {
    std::string text;
    if (!f.text("text", host::kMaxExtraText, true, false, &text, error)) return false;
    it->text = text;
  }
  // Runs last, when the whole item is filled in, since it judges the item and not a single field.
  // Its message gets the entry's path in front, as in "items[2]: ...".
  if (std::string problem = host::itemProblem(*it); !problem.empty()) {
    *error = f.path() + ": " + problem;
    return false;
  }
  return true;
}

// One entry of "items": an item, or a text line printed between items.
bool line(const Json& entry, const std::string& path, std::vector<Step>* steps,
          std::string* error) {
  // The step goes in before the entry is checked, with its payload empty and the entry's path set,
  // and both branches below fill in the payload. On failure the unfinished step stays in the list,
  // so the caller must discard the plan, as receiptPlan() does.
  steps->push_back(Step{host::kAddElement, {}, AnswerKind::kNone, path});
  Fields f;
  // The presence of "line" alone decides the branch: an entry with both "line" and "price" is
  // treated as a text line, for which "line" is the one field listed.
  if (entry.is_object() && entry.contains("line")) {
    std::string text;
    if (!Fields::open(entry, path, {"line"}, &f, error) ||
        !f.text("line", host::kMaxAttachmentText, true, false, &text, error)) {
      return false;
    }
    steps->back().payload = host::elementPayload(host::attachmentElement(text));
    return true;
  }
  host::ReceiptItem it;
  if (!Fields::open(entry, path,
                    {"name", "price", "quantity", "unit", "tax", "section", "discount",
                     "discountSum", "code", "extraCode", "text"},
                    &f, error) ||
      !item(f, &it, error)) {
    return false;
  }
  steps->back().payload = host::elementPayload(host::receiptItemElement(it));
  return true;
}

bool payments(const Fields& f, int64_t* cash, int64_t* electronic, std::string* error) {
  // Without payments both sums keep the caller's zeros and the receipt is closed with those.
  if (!f.has("payments")) return true;
  Fields p;
  return Fields::open(f.at("payments"), f.pathOf("payments"), {"cash", "electronic"}, &p, error) &&
         p.money("cash", false, cash, error) && p.money("electronic", false, electronic, error);
}

}  // namespace

// Builds one open step, one step per entry of "items" in the order given, and one close step. Two
// items with a text line between them make five steps. The close payload holds the payments, so
// they are read after the items, and a fault in an item is reported before one in the payments.
bool receiptPlan(const Json& body, const host::Login& login, DocumentPlan* out,
                 std::string* error) {
  Fields f;
  uint8_t type = host::kSale;
  std::string name;
  if (!Fields::open(body, "", {"operation", "cashierName", "items", "payments"}, &f, error) ||
      !operationType(f, &type, error) || !cashierName(f, &name, error)) {
    return false;
  }
  // Checked by hand because the size and index operations below need a list; an empty one passes
  // here and is caught by the item count.
  if (!f.has("items") || !f.at("items").is_array()) {
    return f.fail("items", "must be a list of the receipt's items", error);
  }
  DocumentPlan plan;
  add(&plan.steps, host::kOpenReceipt, host::openReceiptPayload(login, type, name));
  size_t items = 0;
  const Json& list = f.at("items");
  for (size_t i = 0; i < list.size(); ++i) {
    if (!line(list[i], "items[" + std::to_string(i) + "]", &plan.steps, error)) return false;
    // Text lines do not count, so a list of nothing but {"line": ...} entries ends with items at 0
    // and is refused. line() has already accepted the entry, so it is known to be an object here.
    items += list[i].contains("line") ? 0 : 1;
  }
  if (items == 0) return f.fail("items", "a receipt needs at least one item", error);
  int64_t cash = 0, electronic = 0;
  if (!payments(f, &cash, &electronic, error)) return false;
  add(&plan.steps, host::kCloseReceipt, host::receiptClosePayload(cash, electronic),
      AnswerKind::kClose);
  *out = std::move(plan);
  return true;
}

bool shiftOpenPlan(const Json& body, const host::Login& login, DocumentPlan* out,
                   std::string* error) {
  // Opening a shift needs no closing data, so the close payload is empty and the cashier's name is
  // the sole field.
  return oneShot(body, login, host::kOpenShift, host::kCloseShiftOpen, {}, {"cashierName"}, out,
                 error);
}

bool shiftClosePlan(const Json& body, const host::Login& login, DocumentPlan* out,
                    std::string* error) {
  return oneShot(body, login, host::kOpenShiftClose, host::kCloseShiftClose, {}, {"cashierName"},
                 out, error);
}

bool depositPlan(const Json& body, const host::Login& login, DocumentPlan* out,
                 std::string* error) {
  return cashPlan(body, login, host::kOpenDeposit, host::kCloseDeposit, out, error);
}

bool withdrawalPlan(const Json& body, const host::Login& login, DocumentPlan* out,
                    std::string* error) {
  return cashPlan(body, login, host::kOpenWithdrawal, host::kCloseWithdrawal, out, error);
}

namespace {

struct ReportKindName {
  std::string_view name;
  host::ReportKind kind;
};

// The names a body may give as "kind". The same table supplies the list in the error message, so a
// kind added here is accepted and listed at once; one that needs fields of its own must also be
// handled in reportPlan().
constexpr ReportKindName kReportKinds[] = {
    {"x", host::kXReport},
    {"x-sections", host::kXSectionsReport},
    {"since-registration", host::kSinceRegistrationReport},
    {"gross", host::kGrossReport},
    {"period", host::kPeriodReport},
    {"shift-range", host::kShiftRangeReport},
};

bool localTime(const Fields& f, std::string_view name, bool endOfDay, uint32_t* out,
               std::string* error) {
  if (!f.has(name) || !f.at(name).is_string()) {
    return f.fail(name, "give a local date \"2026-12-18\" or time \"2026-12-18T10:00:00\"", error);
  }
  // endOfDay is handed on for a date without a time: reportPlan() passes true for "to" and false
  // for "from".
  std::optional<int64_t> t = host::parseLocalTime(f.at(name).get<std::string>(), endOfDay);
  // The payload takes 32-bit seconds. A time before 1970 or above 4294967295 is refused here, as
  // the cast below would wrap it to another date.
  if (!t || *t < 0 || *t > UINT32_MAX) {
    return f.fail(name, "is not a date \"2026-12-18\" or a time \"2026-12-18T10:00:00\"", error);
  }
  *out = static_cast<uint32_t>(*t);
  return true;
}

}  // namespace

// Works in three stages: find the kind, refuse fields that belong to another kind, then build the
// single report step with the payload form of that kind. Period reports take two times, shift
// ranges two numbers, and the remaining kinds nothing but the login.
bool reportPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error) {
  Fields f;
  if (!Fields::open(body, "", {"kind", "from", "to", "first", "last"}, &f, error)) return false;
  // Stays null when "kind" is missing, is no string or matches no name, so all three cases share
  // one refusal. Otherwise it points into the constant table.
  const ReportKindName* kind = nullptr;
  if (f.has("kind") && f.at("kind").is_string()) {
    for (const ReportKindName& k : kReportKinds) {
      if (k.name == f.at("kind").get<std::string>()) kind = &k;
    }
  }
  if (kind == nullptr) {
    std::string names;
    for (const ReportKindName& k : kReportKinds)
      names += (names.empty() ? "" : ", ") + std::string(k.name);
    return f.fail("kind", "must be one of " + names, error);
  }
  bool period = kind->kind == host::kPeriodReport, range = kind->kind == host::kShiftRangeReport;
  for (std::string_view field : {"from", "to", "first", "last"}) {
    // "from" and "to" are wanted for a period, "first" and "last" for a shift range. For kind "x"
    // both flags are false, so any of the four is refused instead of being silently ignored.
    bool wanted = field == "from" || field == "to" ? period : range;
    if (!wanted && f.has(field)) {
      return f.fail(
          field, "does not belong to a report of kind \"" + std::string(kind->name) + "\"", error);
    }
  }
  QueryPlan plan;
  if (period) {
    uint32_t from = 0, to = 0;
    if (!localTime(f, "from", false, &from, error) || !localTime(f, "to", true, &to, error))
      return false;
    add(&plan.steps, host::kReport, host::periodReportPayload(login, from, to));
  } else if (range) {
    uint64_t first = 0, last = 0;
    // The upper bound of 0xFFFF is what makes the casts to 16 bits below lossless.
    if (!f.number("first", 1, 0xFFFF, true, &first, error) ||
        !f.number("last", 1, 0xFFFF, true, &last, error)) {
      return false;
    }
    add(&plan.steps, host::kReport,
        host::shiftRangeReportPayload(login, static_cast<uint16_t>(first),
                                      static_cast<uint16_t>(last)));
  } else {
    add(&plan.steps, host::kReport, host::reportPayload(login, kind->kind));
  }
  *out = std::move(plan);
  return true;
}

bool copyPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error) {
  Fields f;
  uint64_t number = 0;
  // The range fits 32 bits, so the cast below keeps the number whole.
  if (!Fields::open(body, "", {"docNumber"}, &f, error) ||
      !f.number("docNumber", 1, UINT32_MAX, true, &number, error)) {
    return false;
  }
  QueryPlan plan;
  add(&plan.steps, host::kCopy, host::copyPayload(login, static_cast<uint32_t>(number)));
  *out = std::move(plan);
  return true;
}

bool controlTapePlan(const Json& body, const host::Login& login, QueryPlan* out,
                     std::string* error) {
  Fields f;
  // Zero marks a start that was not given. It cannot clash with a real one, as the accepted range
  // begins at 1; below it becomes an empty optional, while 7 is passed on as 7.
  uint64_t start = 0;
  if (!Fields::open(body, "", {"start"}, &f, error) ||
      !f.number("start", 1, UINT32_MAX, false, &start, error)) {
    return false;
  }
  QueryPlan plan;
  add(&plan.steps, host::kControlTape,
      host::controlTapePayload(
          login, start == 0 ? std::nullopt : std::optional(static_cast<uint32_t>(start))));
  *out = std::move(plan);
  return true;
}

namespace {

struct AlignName {
  std::string_view name;
  host::PrintStyle::Align align;
};
constexpr AlignName kAligns[] = {{"left", host::PrintStyle::kLeft},
                                 {"center", host::PrintStyle::kCenter},
                                 {"right", host::PrintStyle::kRight}};

// One entry of "lines": a text, or an object with the text and its style.
bool textLine(const Json& entry, const std::string& path, host::PrintStyle* style,
              std::string* text, std::string* error) {
  // A plain string is wrapped as {"text": ...}, so both forms go through the same checks and a
  // bare text gets the default style.
  Json object = entry.is_string() ? Json{{"text", entry}} : entry;
  Fields f;
  // Read as 64-bit numbers and narrowed after the range checks; fields left out give font 0 and
  // spacing 0.
  uint64_t font = 0, spacing = 0;
  if (!Fields::open(object, path,
                    {"text", "align", "font", "bold", "doubleSize", "reverse", "lineSpacing"}, &f,
                    error) ||
      !f.text("text", kMaxPrintedLine, true, false, text, error) ||
      !f.number("font", 0, 3, false, &font, error) ||
      !f.number("lineSpacing", 0, 5, false, &spacing, error) ||
      !f.boolean("bold", &style->bold, error) ||
      !f.boolean("doubleSize", &style->doubleSize, error) ||
      !f.boolean("reverse", &style->reverse, error)) {
    return false;
  }
  style->font = static_cast<uint8_t>(font);
  style->lineSpacing = static_cast<uint8_t>(spacing);
  // Without "align" the style keeps the alignment it was constructed with. A value that is no
  // string finds no match and is refused like an unknown name.
  if (f.has("align")) {
    const AlignName* found = nullptr;
    for (const AlignName& a : kAligns) {
      if (f.at("align").is_string() && a.name == f.at("align").get<std::string>()) found = &a;
    }
    if (found == nullptr) return f.fail("align", "must be one of left, center, right", error);
    style->align = found->align;
  }
  return true;
}

}  // namespace

// Makes one print step per entry, each with its path, such as "lines[3]", so that a step can be
// traced to its line. The login is not used, as the print payload has no place for it; feedPlan()
// and cutPlan() ignore theirs too.
bool printTextPlan(const Json& body, const host::Login&, QueryPlan* out, std::string* error) {
  Fields f;
  bool cut = false;
  if (!Fields::open(body, "", {"lines", "cut"}, &f, error) || !f.boolean("cut", &cut, error)) {
    return false;
  }
  // The order of the tests matters: the list check comes before the size checks. The upper limit
  // bounds how many commands one request can put on the line.
  if (!f.has("lines") || !f.at("lines").is_array() || f.at("lines").empty() ||
      f.at("lines").size() > kMaxPrintedLines) {
    return f.fail("lines",
                  "must be a list of 1 to " + std::to_string(kMaxPrintedLines) + " lines to print",
                  error);
  }
  QueryPlan plan;
  const Json& lines = f.at("lines");
  for (size_t i = 0; i < lines.size(); ++i) {
    host::PrintStyle style;
    std::string text;
    std::string path = "lines[" + std::to_string(i) + "]";
    if (!textLine(lines[i], path, &style, &text, error)) return false;
    // Cuts after the last line alone: with three lines and "cut" true, the flag is set at i = 2,
    // and the first two are printed uncut.
    style.cut = cut && i + 1 == lines.size();
    plan.steps.push_back(
        Step{host::kPrintText, host::printTextPayload(style, text), AnswerKind::kNone, path});
  }
  *out = std::move(plan);
  return true;
}

bool feedPlan(const Json& body, const host::Login&, QueryPlan* out, std::string* error) {
  Fields f;
  uint64_t lines = 0;
  // The count must fit the single byte it is sent as: 3 lines give the bytes 1b 64 03. At 256 that
  // byte would wrap to 0.
  if (!Fields::open(body, "", {"lines"}, &f, error) ||
      !f.number("lines", 1, 255, true, &lines, error)) {
    return false;
  }
  // The printer's own command, ESC d n: print what it holds and feed n
  // lines. The register sends these bytes unchanged.
  std::string feed = {'\x1b', 'd', static_cast<char>(lines)};
  QueryPlan plan;
  add(&plan.steps, host::kPrintRaw, feed);
  *out = std::move(plan);
  return true;
}

bool cutPlan(const Json& body, const host::Login&, QueryPlan* out, std::string* error) {
  Fields f;
  // The list of fields is empty, as a cut has no settings; the one step below has an empty
  // payload.
  if (!Fields::open(body, "", {}, &f, error)) return false;
  QueryPlan plan;
  add(&plan.steps, host::kFeedAndCut, {});
  *out = std::move(plan);
  return true;
}

}  // namespace fr::bridge
