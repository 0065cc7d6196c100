/*
 * Turns the words and options of one command into a Plan: the register requests to send and the
 * form in which each answer is shown. makePlan finds the command's row in kCommands, checks
 * options and word count against it, and then calls the row's builder with a PlanInput. Builders
 * chain PlanInput's readers with ||, so the first bad value stops them and its message becomes the
 * error. They index words without a check of their own, relying on the count tested beforehand.
 * Nothing is sent here.
 */
#include "tools/host/plans.h"

#include <ctime>
#include <set>

#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "tools/host/commands.h"
#include "tools/host/names.h"
#include "tools/host/requests.h"
#include "tools/host/tags.h"
#include "tools/host/units.h"

namespace fr::host {

// The words after the command's own, the options, and typed readers of
// both that keep the first error.
class PlanInput {
 public:
  // Keeps a reference, so the CommandInput must outlive this object. makePlan holds one for the
  // length of a single builder call.
  explicit PlanInput(const CommandInput& input) : input_(input) {}

  size_t count() const { return input_.words.size(); }
  // Has no range check. The row's minimum word count makes the index valid: tableOf may read
  // word(1) because both table commands demand two words.
  const std::string& word(size_t i) const { return input_.words[i]; }
  // The last value given.
  std::optional<std::string> option(std::string_view name) const {
    auto it = input_.options.find(std::string(name));
    // An option that is present with an empty list counts as absent, which keeps the back() below
    // valid.
    if (it == input_.options.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
  }
  std::vector<std::string> options(std::string_view name) const {
    auto it = input_.options.find(std::string(name));
    return it == input_.options.end() ? std::vector<std::string>() : it->second;
  }
  bool has(std::string_view name) const { return input_.flags.count(std::string(name)) > 0; }

  // A later call replaces the message. regData and receiptOpen use this: they let number() fail
  // and then put a text in its place that lists the names they know.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  const std::string& error() const { return error_; }

  // An option that must be given.
  bool required(std::string_view name, std::string* out) {
    std::optional<std::string> v = option(name);
    if (!v) return fail("--" + std::string(name) + " is required");
    *out = *v;
    return true;
  }

  // Each builder that needs a login asks for it here. *out is written only after both values have
  // been read, so a failure leaves it as it was.
  bool login(Login* out) {
    std::optional<std::string> cashier = option("cashier");
    std::optional<std::string> password = option("password");
    if (!cashier || !password) return fail("this command needs --cashier N and --password P");
    uint64_t n, p;
    // Both values are read into 64 bits and limited before the casts below, so neither cast can
    // drop bits: the password, for one, is at most 0xFFFFFFFF.
    if (!number(*cashier, "--cashier", 1, kMaxEntry, &n) ||
        !number(*password, "--password", 0, 0xFFFFFFFFu, &p)) {
      return false;
    }
    *out = Login{static_cast<uint8_t>(n), static_cast<uint32_t>(p)};
    return true;
  }

  // The caller must choose max to fit T, because the cast to T is unchecked: 0xFFFF goes with a
  // uint16_t, 255 with raw's uint8_t command code. The upper limit is handed to parseUnsigned and
  // the lower one is compared here. *out is untouched on failure.
  template <class T>
  bool number(const std::string& text, const std::string& what, uint64_t min, uint64_t max,
              T* out) {
    std::optional<uint64_t> v = parseUnsigned(text, max);
    if (!v || *v < min) {
      return fail("bad value '" + text + "' for " + what + " (a number from " +
                  std::to_string(min) + " to " + std::to_string(max) + ")");
    }
    *out = static_cast<T>(*v);
    return true;
  }

  // Yields hundredths, so 12.50 becomes 1250. No sign or range is enforced here; callers that need
  // an amount above zero, such as cashAmount and discountRecordOf, test it themselves.
  bool money(const std::string& text, const std::string& what, int64_t* out) {
    std::optional<int64_t> v = parseMoney(text);
    if (!v) return fail("bad amount '" + text + "' for " + what + " (write it like 12.50)");
    *out = *v;
    return true;
  }

  // UTF-8 text made CP866, at most maxBytes long.
  bool text(const std::string& utf8, const std::string& what, size_t maxBytes, std::string* out) {
    std::string bytes;
    if (!toCp866(utf8, &bytes)) return fail(what + " cannot be written in CP866");
    // The limit applies to the CP866 bytes, not to the UTF-8 input. A Cyrillic letter takes two
    // bytes in UTF-8 but one in CP866, so a name of 20 such letters counts as 20, not 40.
    if (bytes.size() > maxBytes) {
      return fail(what + " takes " + std::to_string(bytes.size()) + " bytes, more than the " +
                  std::to_string(maxBytes) + " it may have");
    }
    *out = bytes;
    return true;
  }

  // Options that may be absent: then *out stays as it was.
  bool optionalText(std::string_view name, size_t maxBytes, std::string* out) {
    std::optional<std::string> v = option(name);
    return !v || text(*v, "--" + std::string(name), maxBytes, out);
  }

  // The value that *out already holds serves as the default, so the caller must have set one
  // before it reads the result.
  template <class T>
  bool optionalNumber(std::string_view name, uint64_t min, uint64_t max, T* out) {
    std::optional<std::string> v = option(name);
    return !v || number(*v, "--" + std::string(name), min, max, out);
  }

  // Overload resolution prefers this form when the target is a std::optional. It lets the caller
  // tell an absent option from a given one, as tape does with --from.
  template <class T>
  bool optionalNumber(std::string_view name, uint64_t min, uint64_t max, std::optional<T>* out) {
    std::optional<std::string> v = option(name);
    T n;
    if (!v) return true;
    if (!number(*v, "--" + std::string(name), min, max, &n)) return false;
    *out = n;
    return true;
  }

  bool optionalMoney(std::string_view name, int64_t* out) {
    std::optional<std::string> v = option(name);
    return !v || money(*v, "--" + std::string(name), out);
  }

  // endOfDay is passed on to parseLocalTime. The period report sets it for its last time and not
  // for its first.
  bool time(const std::string& text, const std::string& what, bool endOfDay, uint32_t* out) {
    std::optional<int64_t> t = parseLocalTime(text, endOfDay);
    // The time goes to the register as an unsigned 32-bit count, so one that would be negative or
    // above 0xFFFFFFFF is refused instead of wrapping in the cast.
    if (!t || *t < 0 || *t > 0xFFFFFFFFll) {
      return fail("bad time '" + text + "' for " + what + " (write it like 2026-12-18T10:00:00)");
    }
    *out = static_cast<uint32_t>(*t);
    return true;
  }

  // A value the tool's own checks refused, with its reason.
  bool check(const std::string& problem) { return problem.empty() || fail(problem); }

 private:
  const CommandInput& input_;
  std::string error_;
};

namespace {

void add(Plan* plan, uint8_t command, std::string payload = {},
         AnswerKind kind = AnswerKind::kNone) {
  plan->steps.push_back(Step{command, std::move(payload), kind, {}});
}

// document names the kind of document the element is meant for, and is empty when the element is
// not tied to one. It is handed on as a view, so pass something that outlives the plan; the
// callers here use string literals.
void addElement(Plan* plan, const TlvTag& element, std::string_view document = {}) {
  plan->steps.push_back(Step{kAddElement, elementPayload(element), AnswerKind::kNone, document});
}

// A subcommand that sends one request without a payload.
template <uint8_t command, AnswerKind kind = AnswerKind::kNone>
bool fixed(PlanInput&, Plan* plan) {
  // The command and the answer form are template arguments, so each use in kCommands is a function
  // of its own with the signature of a builder. It reads no input and cannot fail.
  add(plan, command, {}, kind);
  return true;
}

// --- status and identity ---------------------------------------------------

bool info(PlanInput&, Plan* plan) {
  // None of the three requests builds on another, so a refusal of one must not keep the rest from
  // being sent.
  plan->independent = true;
  add(plan, kModelInfo, {}, AnswerKind::kModel);
  add(plan, kDeviceIdentity, {}, AnswerKind::kIdentity);
  add(plan, kProgramVersion, {}, AnswerKind::kVersion);
  return true;
}

struct RegistrationField {
  std::string_view name;
  uint16_t tag;
};

// The order matters when no field is named, since the requests are then sent row by row. The rates
// have consecutive tags, which is why tax2 to tax4 are written as offsets from the first.
constexpr RegistrationField kRegistrationFields[] = {
    {"regnum", tag::kRegistrationNumber}, {"inn", tag::kTaxpayerNumber},
    {"text1", tag::kRegistrationText1},   {"text2", tag::kRegistrationText2},
    {"text3", tag::kRegistrationText3},   {"time", tag::kRegistrationTime},
    {"archive-id", tag::kArchiveId},      {"tax1", tag::kTaxRateFirst},
    {"tax2", tag::kTaxRateFirst + 1},     {"tax3", tag::kTaxRateFirst + 2},
    {"tax4", tag::kTaxRateFirst + 3},     {"tax5", tag::kTaxRateLast},
};

bool regData(PlanInput& in, Plan* plan) {
  if (in.count() == 0) {
    for (const RegistrationField& f : kRegistrationFields) {
      add(plan, kRegistrationItem, registrationItemPayload(f.tag), AnswerKind::kRegistrationItem);
    }
    return true;
  }
  for (size_t i = 0; i < in.count(); ++i) {
    uint16_t t = 0;
    for (const RegistrationField& f : kRegistrationFields) {
      if (f.name == in.word(i)) t = f.tag;
    }
    // 0 marks a word that matched no name. Such a word may still be a tag, so it is read as a
    // number from 1, which keeps a typed 0 from passing as a tag. With the word "inn", t is
    // already set and number() is not called.
    if (t == 0 && !in.number(in.word(i), "a registration field", 1, 0xFFFF, &t)) {
      return in.fail("unknown registration field '" + in.word(i) +
                     "' (regnum, inn, text1..text3, time, archive-id, tax1..tax5 or a tag)");
    }
    add(plan, kRegistrationItem, registrationItemPayload(t), AnswerKind::kRegistrationItem);
  }
  return true;
}

bool setSerial(PlanInput& in, Plan* plan) {
  Login login;
  // The serial number goes into the payload exactly as typed, so serialNumberProblem has to accept
  // it first.
  if (!in.login(&login) || !in.check(serialNumberProblem(in.word(0)))) return false;
  add(plan, kSetSerial, setSerialPayload(login, in.word(0)));
  return true;
}

// --- documents -------------------------------------------------------------

// The open command's payload of a document without open data of its own.
bool openPayload(PlanInput& in, std::string* payload) {
  // The login is required and the name is not: an absent name reaches openDocumentPayload as an
  // empty text.
  Login login;
  std::string name;
  if (!in.login(&login) || !in.optionalText("cashier-name", kMaxOpenCashierName, &name)) {
    return false;
  }
  *payload = openDocumentPayload(login, name);
  return true;
}

// Open, then close with the payload: one document in one go.
bool oneShot(PlanInput& in, Plan* plan, uint8_t open, uint8_t close, std::string closePayload) {
  std::string payload;
  if (!openPayload(in, &payload)) return false;
  add(plan, open, payload);
  add(plan, close, std::move(closePayload), AnswerKind::kClose);
  // The close can be refused after the open was accepted. The cancel then keeps the register from
  // being left with a document that no later command of this plan would finish.
  plan->cleanup = Plan::Cleanup::kCancelOnFailure;
  return true;
}

bool shiftOpen(PlanInput& in, Plan* plan) {
  return oneShot(in, plan, kOpenShift, kCloseShiftOpen, {});
}

bool shiftClose(PlanInput& in, Plan* plan) {
  return oneShot(in, plan, kOpenShiftClose, kCloseShiftClose, {});
}

bool archiveClose(PlanInput& in, Plan* plan) {
  return oneShot(in, plan, kOpenArchiveClose, kCloseArchiveClose, {});
}

// Runs before the login is read, so a bad amount is the first thing reported even when --cashier
// is missing too.
bool cashAmount(PlanInput& in, int64_t* amount) {
  if (!in.money(in.word(0), "the amount", amount)) return false;
  return *amount > 0 || in.fail("the amount must be above 0.00");
}

bool cashIn(PlanInput& in, Plan* plan) {
  int64_t amount;
  // amount has no initial value. The && guarantees that cashClosePayload reads it only after
  // cashAmount has set it.
  return cashAmount(in, &amount) &&
         oneShot(in, plan, kOpenDeposit, kCloseDeposit, cashClosePayload(amount));
}

bool cashOut(PlanInput& in, Plan* plan) {
  int64_t amount;
  return cashAmount(in, &amount) &&
         oneShot(in, plan, kOpenWithdrawal, kCloseWithdrawal, cashClosePayload(amount));
}

// A tax kind by name; "vat" (also with a rate written after it, as in
// "vat20") is the tax included in the price, the way VAT is charged.
std::optional<uint8_t> taxKindOf(const std::string& kind) {
  // rfind with position 0 is a prefix test. "vat" and "vat20" pass because nothing but digits
  // follows the prefix, while "vat-x" falls through to the names and is looked up there. The
  // digits are not used: the rate comes from the RATE field alone.
  if (kind.rfind("vat", 0) == 0 && kind.find_first_not_of("0123456789", 3) == std::string::npos) {
    return kTaxIncluded;
  }
  return codeOf(taxKindNames(), kind);
}

// "N:KIND:RATE:NAME", for example 1:included:20.00:НДС 20% or
// 1:vat20:20.00:НДС 20%.
bool taxRate(PlanInput& in, const std::string& text, TaxRateEntry* out) {
  // Each search starts from the colon before it, and a failed one hands its npos on, so the single
  // test of c catches any missing colon. In 1:included:20.00:VAT the colons are found at 1, 10 and
  // 16. Later colons are not searched for, so the name may contain some.
  size_t a = text.find(':');
  size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  size_t c = b == std::string::npos ? b : text.find(':', b + 1);
  if (c == std::string::npos) {
    return in.fail("bad --tax '" + text + "' (write N:KIND:RATE:NAME, e.g. 1:included:20.00:VAT)");
  }
  TaxRateEntry t;
  std::string kind = text.substr(a + 1, b - a - 1);
  std::optional<uint8_t> k = taxKindOf(kind);
  if (!k) {
    return in.fail("unknown tax kind '" + kind + "' (" + namesList(taxKindNames()) + ", vat)");
  }
  t.kind = *k;
  // The rate is kept in hundredths of a per cent: 20.00 becomes 2000, and the limit of 9999 stands
  // for 99.99, which fits the 16-bit field.
  std::optional<int64_t> rate = parseScaled(text.substr(b + 1, c - b - 1), 2);
  if (!rate || *rate > 9999) {
    return in.fail("bad tax rate in --tax '" + text + "' (0.00 to 99.99 per cent)");
  }
  t.rate = static_cast<uint16_t>(*rate);
  if (!in.number(text.substr(0, a), "the tax rate number", 1, 5, &t.number) ||
      !in.text(text.substr(c + 1), "the tax rate name", kMaxTaxName, &t.name)) {
    return false;
  }
  *out = t;
  // The entry is judged as a whole at the end, once number, kind, rate and name are all known.
  return in.check(taxRateProblem(t));
}

// Open, texts, tax rates; the close or the preview follows.
bool registrationSteps(PlanInput& in, Plan* plan, std::string* closePayload) {
  std::string payload, inn, regnum;
  if (!openPayload(in, &payload) || !in.required("inn", &inn) || !in.required("regnum", &regnum) ||
      !in.check(taxpayerNumberProblem(inn)) || !in.check(registrationNumberProblem(regnum))) {
    return false;
  }
  // From here on a failure leaves steps behind in the plan. makePlan fails along with it, and such
  // a plan must not be run.
  add(plan, kOpenRegistration, payload);
  // i serves twice: it forms the option name, text1 to text3, and tells registrationTextElement
  // which of the texts this is. All three are required.
  for (int i = 1; i <= 3; ++i) {
    std::string name = "text" + std::to_string(i), utf8, text;
    if (!in.required(name, &utf8) || !in.text(utf8, "--" + name, kMaxRegistrationText, &text)) {
      return false;
    }
    // required() is content with an empty value and text() sets only an upper limit, so an empty
    // text has to be caught here.
    if (text.empty()) return in.fail("--" + name + " is empty");
    addElement(plan, registrationTextElement(i, text));
  }
  std::vector<std::string> taxes = in.options("tax");
  if (taxes.empty()) return in.fail("at least one --tax N:KIND:RATE:NAME is required");
  // taxRate sees one entry at a time and cannot notice a repeated number; insert() reports it
  // through second. Order and gaps do not matter, so rate 3 followed by rate 1 is accepted.
  std::set<uint8_t> seen;
  for (const std::string& text : taxes) {
    TaxRateEntry t;
    if (!taxRate(in, text, &t)) return false;
    if (!seen.insert(t.number).second) {
      return in.fail("tax rate " + std::to_string(t.number) + " is given twice");
    }
    addElement(plan, taxRateElement(t));
  }
  *closePayload = registrationClosePayload(inn, regnum);
  return true;
}

bool registration(PlanInput& in, Plan* plan) {
  std::string close;
  if (!registrationSteps(in, plan, &close)) return false;
  add(plan, kCloseRegistration, close, AnswerKind::kClose);
  // Covers a refusal anywhere after the open: a text, a rate or the close itself.
  plan->cleanup = Plan::Cleanup::kCancelOnFailure;
  return true;
}

bool registrationPreview(PlanInput& in, Plan* plan) {
  std::string close;
  if (!registrationSteps(in, plan, &close)) return false;
  add(plan, kPreviewRegistration, close);
  // The preview does not close the document, so it is cancelled after success as well as after a
  // refused step. The runner skips the cancel only when the open was refused or an exchange broke
  // off.
  plan->cleanup = Plan::Cleanup::kCancelAtEnd;
  return true;
}

bool receiptOpen(PlanInput& in, Plan* plan) {
  Login login;
  std::string type, name;
  if (!in.login(&login) || !in.required("type", &type) ||
      !in.optionalText("cashier-name", kMaxOpenCashierName, &name)) {
    return false;
  }
  // Names are tried first, then a number up to kMaxOperationType, so types without a name here can
  // still be opened.
  std::optional<uint8_t> t = codeOf(operationTypeNames(), type);
  if (!t) {
    uint8_t n;
    if (!in.number(type, "--type", 0, kMaxOperationType, &n)) {
      return in.fail("unknown receipt type '" + type + "' (" + namesList(operationTypeNames()) +
                     " or 0 to 14)");
    }
    t = n;
  }
  // The plan has no cleanup, because the receipt is meant to stay open for the item, text and
  // close commands that come as plans of their own.
  add(plan, kOpenReceipt, openReceiptPayload(login, *t, name));
  return true;
}

bool item(PlanInput& in, Plan* plan) {
  ReceiptItem it;
  std::string name, price, tax;
  // The chain stops at the first bad option, in the order name, price, tax, then the optional
  // texts. An optional text that is absent leaves the field as ReceiptItem set it up.
  if (!in.required("name", &name) || !in.text(name, "--name", kMaxItemText, &it.name) ||
      !in.required("price", &price) || !in.money(price, "--price", &it.price) ||
      !in.required("tax", &tax) || !in.number(tax, "--tax", 1, 5, &it.taxNumber) ||
      !in.optionalText("unit", kMaxUnit, &it.unit) ||
      !in.optionalText("code", kMaxItemText, &it.code) ||
      !in.optionalText("extra-code", kMaxItemText, &it.extraCode)) {
    return false;
  }
  // The default goes through the same parser as a typed quantity, so one path fills it.quantity in
  // both cases.
  std::string qty = in.option("qty").value_or("1");
  std::optional<Amount> q = parseQuantity(qty);
  if (!q) {
    return in.fail("bad quantity '" + qty + "' for --qty (like 2 or 0.333, at most " +
                   std::to_string(kMaxQuantityDigits) + " fraction digits)");
  }
  it.quantity = *q;
  if (!in.optionalNumber("section", 1, kMaxEntry, &it.section) ||
      !in.optionalNumber("discount", 1, kMaxEntry, &it.discount)) {
    return false;
  }
  // Read into a local first, so it.discountSum is assigned only when the option was given and its
  // amount is good.
  if (std::optional<std::string> v = in.option("discount-sum")) {
    int64_t sum;
    if (!in.money(*v, "--discount-sum", &sum)) return false;
    it.discountSum = sum;
  }
  if (std::optional<std::string> v = in.option("text")) {
    std::string text;
    if (!in.text(*v, "--text", kMaxExtraText, &text)) return false;
    it.text = text;
  }
  // Must come after all the options are in, since itemProblem is given the complete item and not
  // single values.
  if (!in.check(itemProblem(it))) return false;
  addElement(plan, receiptItemElement(it), "receipt");
  return true;
}

// The first word as a text of 1 to maxBytes bytes.
bool wordText(PlanInput& in, const std::string& what, size_t maxBytes, std::string* out) {
  if (!in.text(in.word(0), what, maxBytes, out)) return false;
  // text() checks only the upper limit. The length is taken after conversion, from the bytes that
  // would be sent.
  return !out->empty() || in.fail(what + " is empty");
}

bool attachment(PlanInput& in, Plan* plan) {
  std::string text;
  if (!wordText(in, "the text", kMaxAttachmentText, &text)) return false;
  addElement(plan, attachmentElement(text), "receipt");
  return true;
}

bool cashierName(PlanInput& in, Plan* plan) {
  std::string name;
  if (!wordText(in, "the cashier name", kMaxOpenCashierName, &name)) return false;
  // Unlike item and text, this names no document: the element is not tied to receipts, and the
  // runner compares its tag with the type of the document that is open.
  addElement(plan, cashierNameElement(name));
  return true;
}

bool receiptClose(PlanInput& in, Plan* plan) {
  // A payment that is not given stays 0, so a close without options hands two zeros to
  // receiptClosePayload.
  int64_t cash = 0, card = 0;
  if (!in.optionalMoney("cash", &cash) || !in.optionalMoney("card", &card)) return false;
  add(plan, kCloseReceipt, receiptClosePayload(cash, card), AnswerKind::kClose);
  return true;
}

// --- reports and counters --------------------------------------------------

bool report(PlanInput& in, Plan* plan) {
  Login login;
  // Comes before the kind is looked at, so a missing login is reported even for an unknown report.
  if (!in.login(&login)) return false;
  struct Simple {
    std::string_view name;
    ReportKind kind;
  };
  static constexpr Simple kSimple[] = {{"x", kXReport},
                                       {"x-sections", kXSectionsReport},
                                       {"since-registration", kSinceRegistrationReport},
                                       {"gross", kGrossReport}};
  const std::string& kind = in.word(0);
  for (const Simple& s : kSimple) {
    if (kind != s.name) continue;
    // The table row allows one to three words for all reports together, so each kind has to check
    // its own count: "report x 5" gets past makePlan and stops here.
    if (in.count() != 1) return in.fail("report " + kind + " takes no further arguments");
    add(plan, kReport, reportPayload(login, s.kind));
    return true;
  }
  // Has to stand before word(1) and word(2) are read, because the table row guarantees just one
  // word.
  if ((kind == "period" || kind == "shifts") && in.count() != 3) {
    return in.fail("report " + kind +
                   " takes two arguments: " + (kind == "period" ? "FROM TO" : "FIRST LAST"));
  }
  if (kind == "period") {
    uint32_t from, to;
    // The two ends differ in the endOfDay argument: false for the start of the period, true for
    // its end.
    if (!in.time(in.word(1), "the first time", false, &from) ||
        !in.time(in.word(2), "the last time", true, &to)) {
      return false;
    }
    add(plan, kReport, periodReportPayload(login, from, to));
    return true;
  }
  if (kind == "shifts") {
    uint16_t a, b;
    // The bounds match the 16-bit shift numbers of the payload, and 0 is refused.
    if (!in.number(in.word(1), "the first shift", 1, 0xFFFF, &a) ||
        !in.number(in.word(2), "the last shift", 1, 0xFFFF, &b)) {
      return false;
    }
    add(plan, kReport, shiftRangeReportPayload(login, a, b));
    return true;
  }
  return in.fail("unknown report '" + kind +
                 "' (x, x-sections, since-registration, gross, period FROM TO, shifts FIRST LAST)");
}

bool tape(PlanInput& in, Plan* plan) {
  Login login;
  if (!in.login(&login)) return false;
  // Stays empty without --from, and controlTapePayload is handed it in that state. A typed 0 is
  // refused, so it cannot be mistaken for an absent option.
  std::optional<uint32_t> from;
  if (!in.optionalNumber("from", 1, 0xFFFFFFFFu, &from)) return false;
  add(plan, kControlTape, controlTapePayload(login, from));
  return true;
}

bool copy(PlanInput& in, Plan* plan) {
  Login login;
  uint32_t n;
  if (!in.login(&login) || !in.number(in.word(0), "the document number", 1, 0xFFFFFFFFu, &n)) {
    return false;
  }
  add(plan, kCopy, copyPayload(login, n));
  return true;
}

// --- tables ----------------------------------------------------------------

bool tableOf(PlanInput& in, Table* table, uint8_t* entry) {
  // Singular and plural forms are both taken. The table is settled before the entry number is
  // read, and the number has the same range, 1 to kMaxEntry, in all three tables.
  const std::string& name = in.word(0);
  if (name == "cashiers" || name == "cashier") {
    *table = kCashiers;
  } else if (name == "sections" || name == "section") {
    *table = kSections;
  } else if (name == "discounts" || name == "discount") {
    *table = kDiscounts;
  } else {
    return in.fail("unknown table '" + name + "' (cashiers, sections, discounts)");
  }
  return in.number(in.word(1), "the entry number", 1, kMaxEntry, entry);
}

bool tableRead(PlanInput& in, Plan* plan) {
  // Indexed by the table's number minus one, so the order here must follow the values of Table. A
  // new table needs its answer form added at the matching place.
  static constexpr AnswerKind kKinds[] = {AnswerKind::kCashierEntry, AnswerKind::kSectionEntry,
                                          AnswerKind::kDiscountEntry};
  Login login;
  Table table;
  uint8_t entry;
  if (!in.login(&login) || !tableOf(in, &table, &entry)) return false;
  add(plan, kReadTableEntry, readTableEntryPayload(login, table, entry), kKinds[table - 1]);
  return true;
}

// Rights as a number or as names joined by commas (receipts,reports,...).
bool rights(PlanInput& in, const std::string& text, uint16_t* out) {
  // A number is tried first and is taken as the bits themselves, so 0 means no rights at all. Text
  // that parseUnsigned does not take is read as names.
  if (std::optional<uint64_t> v = parseUnsigned(text, 0xFFFF)) {
    *out = static_cast<uint16_t>(*v);
    return true;
  }
  uint16_t r = 0;
  size_t start = 0;
  // The <= lets the loop look at the empty name after a trailing comma, or in an empty text, and
  // refuse it as unknown. For "receipts,reports" the first comma is found at 8, the next name
  // starts at 9, and finding no further comma ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string name = text.substr(start, end == std::string::npos ? end : end - start);
    bool known = false;
    for (const RightName& n : kRightNames) {
      if (name == n.name) {
        // The bits are joined by OR, so the order of the names does not matter and a repeated name
        // changes nothing.
        r |= n.bit;
        known = true;
      }
    }
    if (!known) {
      return in.fail("unknown right '" + name +
                     "' (receipts, reports, settings, registration, returns, serial, tables, "
                     "cashiers, or a number)");
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *out = r;
  return true;
}

bool cashierRecordOf(PlanInput& in, uint8_t entry, std::string* record) {
  CashierEntry c;
  c.number = entry;
  if (!in.optionalText("name", kMaxCashierName, &c.name)) return false;
  std::optional<std::string> r = in.option("rights");
  // The register sets the administrator's rights itself.
  if (!r && entry != kMaxEntry) return in.fail("--rights is required (0 disables the cashier)");
  // When the administrator's entry comes without --rights, c.rights keeps the value CashierEntry
  // starts with. Rights that are given are parsed for that entry like for others.
  if (r && !rights(in, *r, &c.rights)) return false;
  if (std::optional<std::string> p = in.option("entry-password")) {
    // A new password must be at least 1, although login() itself accepts 0. Without the option
    // c.password is not touched.
    if (!in.number(*p, "--entry-password", 1, 0xFFFFFFFFu, &c.password)) return false;
  }
  *record = cashierRecord(c);
  return true;
}

bool discountRecordOf(PlanInput& in, uint8_t entry, std::string* record) {
  DiscountEntry d;
  d.number = entry;
  std::string kind;
  if (!in.required("kind", &kind) || !in.optionalText("name", kMaxDiscountName, &d.name)) {
    return false;
  }
  std::optional<uint8_t> k = codeOf(discountKindNames(), kind);
  if (!k) return in.fail("unknown discount kind '" + kind + "' (percent, sum, none)");
  d.kind = *k;
  // An entry of kind none has no value, so --value is neither required nor read for it.
  if (d.kind != kNoDiscount) {
    std::string value;
    if (!in.required("value", &value) || !in.money(value, "--value", &d.value)) return false;
    if (d.value <= 0) return in.fail("--value must be above 0");
    // money() gives hundredths for both kinds: 5.00 becomes 500, be it five per cent or a sum. The
    // limit of 10000 is therefore 100.00 per cent, and it applies to percentages alone, not to
    // sums.
    if (d.kind == kPercentage && d.value > 10000) return in.fail("a percentage is at most 100.00");
  }
  *record = discountRecord(d);
  return true;
}

bool tableWrite(PlanInput& in, Plan* plan) {
  Login login;
  Table table;
  uint8_t entry;
  if (!in.login(&login) || !tableOf(in, &table, &entry)) return false;
  std::string record;
  // Only the record differs from table to table. The cases fill it from the options their table
  // uses, and the single request below carries it with the login and the table number.
  switch (table) {
    case kCashiers:
      if (!cashierRecordOf(in, entry, &record)) return false;
      break;
    case kSections: {
      SectionEntry s{entry, {}};
      if (!in.optionalText("name", kMaxSectionName, &s.name)) return false;
      record = sectionRecord(s);
      break;
    }
    case kDiscounts:
      if (!discountRecordOf(in, entry, &record)) return false;
      break;
  }
  add(plan, kWriteTableEntry, writeTableEntryPayload(login, table, record), AnswerKind::kBytes);
  return true;
}

// --- settings and clock ----------------------------------------------------

struct SettingName {
  std::string_view name;
  uint8_t id;
  // Must be 1 or 4 as things stand: settingSet cuts the value out of four bytes, and it allows up
  // to 0xFF for size 1 and the full 32 bits for anything else. A two-byte setting would need a
  // limit of its own there.
  size_t size;  // bytes of the value
  AnswerKind kind;
};

// Device and printer settings are kept in separate lists because each list is read and written
// with its own pair of commands.
constexpr SettingName kDeviceSettings[] = {
    {"rounding", kRoundingSetting, 1, AnswerKind::kRounding}};
constexpr SettingName kPrinterSettings[] = {
    {"width", kPaperWidthSetting, 1, AnswerKind::kPaperWidth},
    {"flags", kPrinterFlagsSetting, 4, AnswerKind::kPrinterFlags},
};

// *out points into the list that was passed in and not to a copy, so the list must outlive its
// use; both lists here are constants. On failure *out is not set, and the message names what the
// list offers.
bool settingOf(PlanInput& in, std::span<const SettingName> names, const SettingName** out) {
  for (const SettingName& s : names) {
    if (in.word(0) == s.name) {
      *out = &s;
      return true;
    }
  }
  std::string list;
  for (const SettingName& s : names) list += (list.empty() ? "" : ", ") + std::string(s.name);
  return in.fail("unknown setting '" + in.word(0) + "' (" + list + ")");
}

bool settingGet(PlanInput& in, Plan* plan, std::span<const SettingName> names, uint8_t command) {
  Login login;
  const SettingName* s;
  if (!in.login(&login) || !settingOf(in, names, &s)) return false;
  add(plan, command, readSettingPayload(login, s->id), s->kind);
  return true;
}

bool settingSet(PlanInput& in, Plan* plan, std::span<const SettingName> names, uint8_t command) {
  Login login;
  const SettingName* s;
  uint32_t v;
  // The order of the three calls matters: settingOf must have set s before its size chooses the
  // upper limit for the value.
  if (!in.login(&login) || !settingOf(in, names, &s) ||
      !in.number(in.word(1), "the value", 0, s->size == 1 ? 0xFF : 0xFFFFFFFFu, &v)) {
    return false;
  }
  std::string value;
  // The value is written as four bytes and cut to the setting's size, which relies on the low byte
  // coming first. The limit above ensures that the bytes cut off are zero: 5 for a one-byte
  // setting is 05 00 00 00, and 05 is sent.
  putFixed32(&value, v);
  add(plan, command, writeSettingPayload(login, s->id, value.substr(0, s->size)));
  return true;
}

// This and the next three builders only bind a list of settings to a command code, because a
// builder called from the table receives nothing but the input and the plan.
bool deviceSettingGet(PlanInput& in, Plan* plan) {
  return settingGet(in, plan, kDeviceSettings, kReadSetting);
}
bool deviceSettingSet(PlanInput& in, Plan* plan) {
  return settingSet(in, plan, kDeviceSettings, kWriteSetting);
}
bool printerSettingGet(PlanInput& in, Plan* plan) {
  return settingGet(in, plan, kPrinterSettings, kReadPrinterSetting);
}
bool printerSettingSet(PlanInput& in, Plan* plan) {
  return settingSet(in, plan, kPrinterSettings, kWritePrinterSetting);
}

bool clockSet(PlanInput& in, Plan* plan) {
  Login login;
  uint32_t t;
  if (!in.login(&login)) return false;
  if (in.word(0) == "now") {
    // The host's clock is read while the plan is built, so the time sent is older by whatever
    // passes before the request goes out.
    t = static_cast<uint32_t>(std::time(nullptr));
  } else if (!in.time(in.word(0), "the time", false, &t)) {
    return false;
  }
  add(plan, kSetClock, setClockPayload(login, t), AnswerKind::kClock);
  return true;
}

// --- printer and raw -------------------------------------------------------

bool printerPrint(PlanInput& in, Plan* plan) {
  PrintStyle style;
  // Tested before the alignment is set, because --right is applied second and would silently win
  // over --center.
  if (in.has("center") && in.has("right"))
    return in.fail("--center and --right exclude each other");
  if (in.has("center")) style.align = PrintStyle::kCenter;
  if (in.has("right")) style.align = PrintStyle::kRight;
  style.bold = in.has("bold");
  style.doubleSize = in.has("double");
  style.reverse = in.has("reverse");
  style.cut = in.has("cut");
  if (!in.optionalNumber("font", 0, 3, &style.font) ||
      !in.optionalNumber("spacing", 0, 5, &style.lineSpacing)) {
    return false;
  }
  std::string text;
  // Four bytes of the largest payload are kept free, since printTextPayload sends the style along
  // with the text.
  if (!in.text(in.word(0), "the text", kMaxRequestPayload - 4, &text)) return false;
  add(plan, kPrintText, printTextPayload(style, text));
  return true;
}

// first skips the words that are not bytes: raw passes 1 because its word 0 is the command code.
// The words are joined with blanks, so bytes given as several words and as one quoted text lead to
// the same input for parseHex.
bool hexWords(PlanInput& in, size_t first, std::string* out) {
  std::string joined;
  for (size_t i = first; i < in.count(); ++i) joined += in.word(i) + " ";
  std::optional<std::string> bytes = parseHex(joined);
  // The substr drops the blank that the loop put after the last word, so the message shows the
  // bytes as they were typed.
  if (!bytes) return in.fail("bad hexadecimal bytes '" + joined.substr(0, joined.size() - 1) + "'");
  *out = *bytes;
  return true;
}

bool printerRaw(PlanInput& in, Plan* plan) {
  std::string bytes;
  if (!hexWords(in, 0, &bytes)) return false;
  // The table row guarantees one word but not one byte: an empty quoted word counts as a word too.
  if (bytes.empty()) return in.fail("no bytes to send");
  add(plan, kPrintRaw, bytes);
  return true;
}

bool raw(PlanInput& in, Plan* plan) {
  uint8_t code;
  std::string payload;
  if (!in.number(in.word(0), "the command code", 0, 255, &code) || !hexWords(in, 1, &payload)) {
    return false;
  }
  // The login is asked for only with this flag. Without it the payload is exactly the bytes typed,
  // which suits commands that carry no cashier header.
  if (in.has("with-cashier")) {
    Login login;
    if (!in.login(&login)) return false;
    payload = cashierHeader(login) + payload;
  }
  // Tested after the header was put in front, because the header counts towards the limit as well.
  if (payload.size() > kMaxRequestPayload) {
    return in.fail("the payload is longer than the register reads (" +
                   std::to_string(kMaxRequestPayload) + " bytes)");
  }
  // The command can be any code, so no particular answer layout is assumed and the data is shown
  // as bytes.
  add(plan, code, payload, AnswerKind::kBytes);
  return true;
}

bool lastAnswer(PlanInput&, Plan* plan) {
  // Adds no step. runPlan tests this flag before it looks at the steps and then calls the client's
  // own resend, which sends no new request.
  plan->lastAnswer = true;
  return true;
}

// --- the table -------------------------------------------------------------

using K = OptionSpec::Kind;

// Shared by the commands here that open a document. Objects at this level are initialised in the
// order they are defined, so this one must stay above the lists that copy it.
const OptionSpec kCashierName = {"cashier-name", K::kValue, "NAME",
                                 "the cashier's name on this document"};

// register and register-preview both build their steps with registrationSteps, so they share one
// list, and an option added there needs to be listed just once.
const std::vector<OptionSpec> kRegistrationOptions = {
    {"inn", K::kValue, "N", "taxpayer number, 10 or 12 digits"},
    {"regnum", K::kValue, "N", "registration number, 10 to 16 digits"},
    {"text1", K::kValue, "TEXT", "registration text 1"},
    {"text2", K::kValue, "TEXT", "registration text 2"},
    {"text3", K::kValue, "TEXT", "registration text 3"},
    {"tax", K::kRepeated, "N:KIND:RATE:NAME",
     "a tax rate, e.g. 1:included:20.00:VAT; KIND none, included (or vat), added"},
    kCashierName,
};

// Each row gives the path, the usage of further words, the help text, the options, the least and
// greatest number of words, and the builder. A row with a null builder only groups longer paths.
// Raise a builder's use of word(i) and the row's minimum together, or it reads past the end. Paths
// are compared whole, so "status" and "status extended" may stand in any order. --cashier and
// --password are not listed, because checkOptions accepts them everywhere.
const std::vector<CommandSpec> kCommands = {
    {{"status"}, "", "shift status (16)", {}, 0, 0, fixed<kShortStatus, AnswerKind::kShiftStatus>},
    {{"status", "extended"},
     "",
     "device flags and archive figures (48)",
     {},
     0,
     0,
     fixed<kExtendedStatus, AnswerKind::kExtendedStatus>},
    {{"info"}, "", "model, device identity, program version (49, 50, 51)", {}, 0, 0, info},
    {{"reg-data"},
     "[FIELD...]",
     "registration data (68): regnum inn text1..text3 time archive-id tax1..tax5 or a tag; "
     "all of them when none is named",
     {},
     0,
     kAnyWords,
     regData},
    {{"set-serial"}, "SERIAL", "set the ten-digit serial number (63)", {}, 1, 1, setSerial},
    {{"register"}, "", "register the register (8, 7, 9)", kRegistrationOptions, 0, 0, registration},
    {{"register-preview"},
     "",
     "print a preview of the registration and cancel it (8, 7, 32, 6)",
     kRegistrationOptions,
     0,
     0,
     registrationPreview},
    {{"shift"}, "", "open or close the shift", {}, 0, 0, nullptr},
    {{"shift", "open"}, "", "open a shift (17, 18)", {kCashierName}, 0, 0, shiftOpen},
    {{"shift", "close"}, "", "close the shift (19, 20)", {kCashierName}, 0, 0, shiftClose},
    {{"receipt"}, "", "open, close or look at a receipt", {}, 0, 0, nullptr},
    {{"receipt", "open"},
     "",
     "open a receipt (21)",
     {{"type", K::kValue, "TYPE", "sale, purchase, sale-return, purchase-return, or 0 to 14"},
      kCashierName},
     0,
     0,
     receiptOpen},
    {{"receipt", "close"},
     "",
     "close the receipt; no payment pays the total in cash (22)",
     {{"cash", K::kValue, "AMOUNT", "cash tendered, e.g. 200.00"},
      {"card", K::kValue, "AMOUNT", "electronic payment, at most the total"}},
     0,
     0,
     receiptClose},
    {{"receipt", "state"},
     "",
     "the open document (176)",
     {},
     0,
     0,
     fixed<kDocumentState, AnswerKind::kDocumentState>},
    {{"item"},
     "",
     "add an item to the open receipt (7)",
     {{"name", K::kValue, "NAME", "goods name, 1 to 127 bytes in CP866"},
      {"price", K::kValue, "AMOUNT", "price of one unit, e.g. 12.50"},
      {"qty", K::kValue, "QUANTITY", "quantity, e.g. 2 or 0.333 (default 1)"},
      {"unit", K::kValue, "UNIT", "unit printed after the quantity, e.g. шт"},
      {"tax", K::kValue, "N", "tax rate 1 to 5"},
      {"section", K::kValue, "N", "section 1 to 20 (default 1)"},
      {"discount", K::kValue, "N", "a programmed discount 1 to 20"},
      {"discount-sum", K::kValue, "AMOUNT", "a discount sum"},
      {"code", K::kValue, "CODE", "goods code, printed"},
      {"extra-code", K::kValue, "CODE", "extra code, stored, not printed"},
      {"text", K::kValue, "TEXT", "a line printed under the item"}},
     0,
     0,
     item},
    {{"text"}, "TEXT", "add a text line to the open receipt (7)", {}, 1, 1, attachment},
    {{"cashier-name"},
     "NAME",
     "set the cashier's name on the open document; a receipt takes it only at its open (7)",
     {},
     1,
     1,
     cashierName},
    {{"cancel"}, "", "cancel the open document (6)", {}, 0, 0, fixed<kCancelDocument>},
    {{"cash-in"}, "AMOUNT", "cash deposit (162, 163)", {kCashierName}, 1, 1, cashIn},
    {{"cash-out"}, "AMOUNT", "cash withdrawal (164, 165)", {kCashierName}, 1, 1, cashOut},
    {{"archive"}, "", "close the archive", {}, 0, 0, nullptr},
    {{"archive", "close"},
     "",
     "close the archive for good (24, 25)",
     {kCashierName},
     0,
     0,
     archiveClose},
    {{"report"},
     "x|x-sections|since-registration|gross|period FROM TO|shifts FIRST LAST",
     "print a report (177)",
     {},
     1,
     3,
     report},
    {{"tape"},
     "",
     "print the control tape of the shift (58)",
     {{"from", K::kValue, "N", "continue from document N"}},
     0,
     0,
     tape},
    {{"copy"}, "N", "print a copy of document N (178)", {}, 1, 1, copy},
    {{"counters"}, "", "read the counters (54, 55, 56, 57)", {}, 0, 0, nullptr},
    {{"counters", "shift"},
     "",
     "the shift counters (54)",
     {},
     0,
     0,
     fixed<kShiftCounters, AnswerKind::kShiftCounters>},
    {{"counters", "registration"},
     "",
     "the counters since registration (55)",
     {},
     0,
     0,
     fixed<kRegistrationCounters, AnswerKind::kRegistrationCounters>},
    {{"counters", "gross"},
     "",
     "the gross counters (56)",
     {},
     0,
     0,
     fixed<kGrossCounters, AnswerKind::kGrossCounters>},
    {{"counters", "sections"},
     "",
     "the section sums of the shift (57)",
     {},
     0,
     0,
     fixed<kSectionCounters, AnswerKind::kSectionCounters>},
    {{"table"}, "", "read or write table entries", {}, 0, 0, nullptr},
    {{"table", "read"},
     "cashiers|sections|discounts N",
     "read a table entry (1)",
     {},
     2,
     2,
     tableRead},
    {{"table", "write"},
     "cashiers|sections|discounts N",
     "write a table entry (2)",
     {{"name", K::kValue, "NAME", "the entry's name"},
      {"rights", K::kValue, "RIGHTS", "cashiers: rights, a number or names joined by commas"},
      {"entry-password", K::kValue, "P", "cashiers: a new password (kept when not given)"},
      {"kind", K::kValue, "KIND", "discounts: percent, sum or none"},
      {"value", K::kValue, "V", "discounts: the percentage or the sum, e.g. 5.00"}},
     2,
     2,
     tableWrite},
    {{"setting"}, "", "read or write a device setting", {}, 0, 0, nullptr},
    {{"setting", "get"}, "rounding", "read a device setting (64)", {}, 1, 1, deviceSettingGet},
    {{"setting", "set"}, "rounding V", "write a device setting (65)", {}, 2, 2, deviceSettingSet},
    {{"printer-setting"}, "", "read or write a printer setting", {}, 0, 0, nullptr},
    {{"printer-setting", "get"},
     "width|flags",
     "read a printer setting (193)",
     {},
     1,
     1,
     printerSettingGet},
    {{"printer-setting", "set"},
     "width|flags V",
     "write a printer setting (194)",
     {},
     2,
     2,
     printerSettingSet},
    {{"clock"}, "", "read or set the clock", {}, 0, 0, nullptr},
    {{"clock", "get"}, "", "read the clock (3)", {}, 0, 0, fixed<kReadClock, AnswerKind::kClock>},
    {{"clock", "set"},
     "2026-12-18T10:00:00|now",
     "set the clock, local time (4)",
     {},
     1,
     1,
     clockSet},
    {{"printer"}, "", "the printer", {}, 0, 0, nullptr},
    {{"printer", "status"}, "", "printer status (192)", {}, 0, 0, fixed<kPrinterStatus>},
    {{"printer", "print"},
     "TEXT",
     "print a line of text (195)",
     {{"center", K::kFlag, "", "centred"},
      {"right", K::kFlag, "", "right-aligned"},
      {"bold", K::kFlag, "", "bold"},
      {"double", K::kFlag, "", "double size"},
      {"reverse", K::kFlag, "", "white on black"},
      {"cut", K::kFlag, "", "cut the paper after the text"},
      {"font", K::kValue, "0-3", "font: 0 and 1 small, 2 and 3 large"},
      {"spacing", K::kValue, "0-5", "line spacing"}},
     1,
     1,
     printerPrint},
    {{"printer", "raw"},
     "HEX...",
     "send bytes to the printer unchanged (196)",
     {},
     1,
     kAnyWords,
     printerRaw},
    {{"printer", "cut"}, "", "feed and cut the paper (197)", {}, 0, 0, fixed<kFeedAndCut>},
    {{"raw"},
     "CODE [HEX...]",
     "send any command",
     {{"with-cashier", K::kFlag, "", "put the cashier header first"}},
     1,
     kAnyWords,
     raw},
    {{"last-answer"}, "", "ask for the register's last answer again (0x05)", {}, 0, 0, lastAnswer},
};

// A template because the two paths may hold different string types: childrenOf passes string views
// to compare with strings. Lengths must agree, so "table" does not match "table read".
template <class T>
bool samePath(const T& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::string pathText(const std::vector<std::string>& path) {
  std::string t;
  // Puts a blank before each word but the first: the path table, read becomes "table read", and an
  // empty path gives an empty text.
  for (const std::string& w : path) t += (t.empty() ? "" : " ") + w;
  return t;
}

// The children of a command that only groups others, for its message.
std::string childrenOf(const std::vector<std::string>& path) {
  std::string list;
  for (const CommandSpec& c : kCommands) {
    // Takes just the next level down: "counters" yields shift, registration, gross, sections. The
    // size test must come first, since it also ensures that the row's path is not empty before its
    // last word is cut off.
    if (c.path.size() == path.size() + 1 &&
        samePath(std::vector<std::string_view>(c.path.begin(), c.path.end() - 1), path)) {
      list += (list.empty() ? "" : ", ") + std::string(c.path.back());
    }
  }
  return list;
}

// The pointer leads into the command's row and is valid as long as the row is. Null means the
// command does not know the option.
const OptionSpec* optionOf(const CommandSpec& c, const std::string& name) {
  for (const OptionSpec& o : c.options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Options the command does not take, or a single option given twice.
bool checkOptions(const CommandSpec& c, const CommandInput& input, std::string* error) {
  const std::string name = pathText(input.path);
  for (const auto& [option, values] : input.options) {
    // The login may come with any command, needed or not, and may be repeated; option() then takes
    // the last value.
    if (option == "cashier" || option == "password") continue;
    const OptionSpec* o = optionOf(c, option);
    // The kind has to fit as well as the name: a flag that comes with a value is refused here, and
    // an option that needs a value is refused below when it stands among the flags.
    if (o == nullptr || o->kind == K::kFlag) {
      *error = name + ": option --" + option + " does not apply here";
      return false;
    }
    // Lets kRepeated options through, so several --tax are fine, while a second --inn is an error
    // instead of quietly replacing the first.
    if (o->kind == K::kValue && values.size() > 1) {
      *error = name + ": option --" + option + " is given more than once";
      return false;
    }
  }
  for (const std::string& flag : input.flags) {
    const OptionSpec* o = optionOf(c, flag);
    if (o == nullptr || o->kind != K::kFlag) {
      *error = name + ": option --" + flag + " does not apply here";
      return false;
    }
  }
  return true;
}

}  // namespace

// The span refers to the table itself, which lives until the program ends. The table is built
// during start-up, so initialisers of globals in other files must not call this: they may run
// first.
std::span<const CommandSpec> commandSpecs() {
  return kCommands;
}

// Finds group rows too, so a caller must test build for null before calling it.
const CommandSpec* findCommand(const std::vector<std::string>& path) {
  for (const CommandSpec& c : kCommands) {
    if (samePath(c.path, path)) return &c;
  }
  return nullptr;
}

bool makePlan(const CommandInput& input, Plan* plan, std::string* error) {
  const CommandSpec* def = findCommand(input.path);
  const std::string name = pathText(input.path);
  if (def == nullptr) {
    *error = input.path.empty() ? "no command given" : "unknown command '" + name + "'";
    return false;
  }
  // A group such as "shift" is a known path with nothing to send, so the message offers the words
  // that can follow it.
  if (def->build == nullptr) {
    *error = name + ": name one of " + childrenOf(input.path);
    return false;
  }
  if (!checkOptions(*def, input, error)) return false;
  // This check is what lets builders use word(i) freely, so it must stay ahead of the build call.
  if (input.words.size() < def->minWords || input.words.size() > def->maxWords) {
    *error = "usage: " + name + (def->words.empty() ? "" : " " + std::string(def->words));
    return false;
  }
  // Up to this point a failure leaves the caller's plan as it was. Afterwards the old content is
  // gone, and a builder that fails may leave a partial list of steps.
  PlanInput in(input);
  *plan = Plan();
  // Builders word their messages without the command's name; it is put in front here, as in
  // "cash-in: the amount must be above 0.00".
  if (!def->build(in, plan)) {
    *error = name + ": " + in.error();
    return false;
  }
  return true;
}

std::string valueFormsText() {
  std::string out = "rights (--rights): a number such as 0x0013, or names joined by commas:\n";
  // Read from the same table that rights() searches, so a right added there shows up in this text
  // without further work.
  for (const RightName& r : kRightNames) {
    out += "  " + std::string(r.name) + " (" + hexNumberText(r.bit, 4) + "): " + r.meaning + "\n";
  }
  // The kinds come from the table that taxKindOf looks in. "vat" is written out by hand because
  // taxKindOf handles it apart from that table.
  out += "tax rates (--tax of register): N:KIND:RATE:NAME, KIND " + namesList(taxKindNames()) +
         " (vat is included)\n";
  return out;
}

}  // namespace fr::host
