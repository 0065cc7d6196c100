/*
 * Turns each HTTP request into one refusal, one of the bridge's own answers, or one plan carried
 * out by a register's Bridge. A single table drives both routing and the list of route names, and
 * resolve looks a request up in it. The server calls head once the header is in; an answer from
 * there settles the request, else handle resolves the same path again and run does the work.
 * Planners turn the JSON body into a plan before the register is asked for anything, so a bad body
 * costs it nothing. Whatever head and handle answer goes through finish, which adds the CORS
 * fields and counts it.
 */
#include "tools/bridge/http_api.h"

#include <algorithm>

#include "tools/bridge/reply_bodies.h"
#include "tools/host/commands.h"
#include "tools/host/units.h"

namespace fr::bridge {
namespace {

using host::AnswerKind;
using DocumentPlanner = bool (*)(const Json&, const host::Login&, DocumentPlan*, std::string*);
using QueryPlanner = bool (*)(const Json&, const host::Login&, QueryPlan*, std::string*);

// Requests without a body: fixed commands, each decoded into fields.
template <uint8_t... Commands>
struct Fixed {
  // The default takes in every command not listed, so a command added to the table through Fixed
  // needs its own case here, or its answer is decoded as section counters.
  static constexpr AnswerKind kindOf(uint8_t command) {
    switch (command) {
      case host::kExtendedStatus:
        return AnswerKind::kExtendedStatus;
      case host::kShortStatus:
        return AnswerKind::kShiftStatus;
      case host::kModelInfo:
        return AnswerKind::kModel;
      case host::kProgramVersion:
        return AnswerKind::kVersion;
      case host::kShiftCounters:
        return AnswerKind::kShiftCounters;
      case host::kRegistrationCounters:
        return AnswerKind::kRegistrationCounters;
      case host::kGrossCounters:
        return AnswerKind::kGrossCounters;
      default:
        return AnswerKind::kSectionCounters;
    }
  }
  static bool plan(const Json& body, const host::Login&, QueryPlan* out, std::string* error) {
    Fields f;
    if (!Fields::open(body, "", {}, &f, error)) return false;
    // The pack expands to one step per command, in the order of the template arguments:
    // Fixed<kExtendedStatus, kShortStatus> gives two steps, of kinds kExtendedStatus and
    // kShiftStatus.
    out->steps = {Step{Commands, {}, kindOf(Commands), {}}...};
    return true;
  }
};

}  // namespace

// One row of the table. The kind decides which planner must be set, as run calls it without a null
// check: document for kDocument, query for kQuery and kPrint, neither for the rest.
struct HttpApi::Route {
  // The order matters: perRegister compares with kOutcome, so a kind that needs a register goes
  // before it and one of the bridge's own after it.
  enum class Kind { kDocument, kQuery, kPrint, kOutcome, kHealth, kMetrics, kRegisters, kOpenApi };
  std::string_view method;
  std::string_view path;
  Kind kind;
  DocumentPlanner document = nullptr;
  QueryPlanner query = nullptr;
  // A register's route, served under /registers/{name} (and at the root by
  // a bridge of one register); else the bridge's own.
  bool perRegister() const { return kind <= Kind::kOutcome; }
};

// A request's route, its register and the key in its path; or the answer
// when there is none.
struct HttpApi::Match {
  // Points into the static table of routes(). After resolve either this or refusal is set, not
  // both; null is counted in the metrics as "other".
  const Route* route = nullptr;
  // Set for a path under /registers/{name}, even when the route is then refused, and for a root
  // path once the bridge turns out to have a single register.
  Register* reg = nullptr;
  std::string key;
  std::optional<HttpResponse> refusal;
  // The methods the path takes, for 405 and preflights.
  std::string methods;
};

namespace {

using Route = HttpApi::Route;
using Kind = Route::Kind;

// Built on the first call and kept until the program ends, so pointers to its rows and the views
// in them stay valid. The paths hold no register prefix; resolve strips it before comparing.
const std::vector<Route>& routes() {
  static const std::vector<Route> kRoutes = {
      {"GET", "/status", Kind::kQuery, nullptr,
       Fixed<host::kExtendedStatus, host::kShortStatus>::plan},
      {"GET", "/identity", Kind::kQuery, nullptr,
       Fixed<host::kModelInfo, host::kProgramVersion>::plan},
      {"POST", "/shifts/open", Kind::kDocument, shiftOpenPlan},
      {"POST", "/shifts/close", Kind::kDocument, shiftClosePlan},
      {"POST", "/receipts", Kind::kDocument, receiptPlan},
      {"POST", "/cash/deposits", Kind::kDocument, depositPlan},
      {"POST", "/cash/withdrawals", Kind::kDocument, withdrawalPlan},
      {"POST", "/reports", Kind::kPrint, nullptr, reportPlan},
      {"POST", "/copies", Kind::kPrint, nullptr, copyPlan},
      {"POST", "/control-tape", Kind::kPrint, nullptr, controlTapePlan},
      {"POST", "/print/text", Kind::kPrint, nullptr, printTextPlan},
      {"POST", "/print/feed", Kind::kPrint, nullptr, feedPlan},
      {"POST", "/print/cut", Kind::kPrint, nullptr, cutPlan},
      {"GET", "/counters/shift", Kind::kQuery, nullptr, Fixed<host::kShiftCounters>::plan},
      {"GET", "/counters/registration", Kind::kQuery, nullptr,
       Fixed<host::kRegistrationCounters>::plan},
      {"GET", "/counters/gross", Kind::kQuery, nullptr, Fixed<host::kGrossCounters>::plan},
      {"GET", "/counters/sections", Kind::kQuery, nullptr, Fixed<host::kSectionCounters>::plan},
      {"GET", "/requests/{key}", Kind::kOutcome},
      {"GET", "/health", Kind::kHealth},
      {"GET", "/metrics", Kind::kMetrics},
      {"GET", "/registers", Kind::kRegisters},
      {"GET", "/openapi.json", Kind::kOpenApi},
  };
  return kRoutes;
}

// The closing slash keeps the list at /registers apart from the routes of one register:
// "/registers" does not begin with this prefix and is looked up in the table as it is.
constexpr std::string_view kRegistersPrefix = "/registers/";

HttpResponse jsonResponse(int status, const Json& body) {
  HttpResponse r;
  r.status = status;
  // A text the register gave in bytes that are not UTF-8 is shown mended,
  // never a failure of the answer.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

HttpResponse failure(int status, const std::string& name, const std::string& message) {
  return jsonResponse(status, failureBody(name, message));
}

HttpResponse fromReply(const Reply& reply) {
  HttpResponse r = jsonResponse(reply.status, reply.body);
  // A script on a page can read this header only because finish also names it in
  // Access-Control-Expose-Headers.
  if (reply.replayed) r.headers.emplace_back("Idempotent-Replayed", "true");
  return r;
}

// Serves both the header of a document request and the key in /requests/{key}, so that a key
// accepted for a document can also be asked about later. The length is in bytes: 255 pass, 256 do
// not.
bool validKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  for (char c : key) {
    // Space, control characters and DEL fall outside the range. So do bytes from 0x80 up, whether
    // char is signed (they are negative) or not (they are above 0x7E).
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// %XX escapes decoded; false when one is malformed.
bool percentDecoded(std::string_view s, std::string* out) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r += s[i];
      continue;
    }
    // Both digits must exist and be hexadecimal before stoi sees them, as it would also take a
    // sign or a leading space. "%41" has size 3, so at i = 0 the test 2 >= 3 fails and it becomes
    // "A"; "%4" has size 2 and is malformed.
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      return false;
    }
    r += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  *out = std::move(r);
  return true;
}

// Whether path fits the pattern; a {key} segment takes one segment, decoded.
bool fits(std::string_view pattern, std::string_view path, std::string* key) {
  size_t brace = pattern.find('{');
  if (brace == std::string_view::npos) return pattern == path;
  // Equal prefixes also prove that path is at least brace characters long, without which the
  // substr below could throw. For "/requests/{key}" brace is 10, and "/requests/abc" leaves the
  // segment "abc".
  if (path.substr(0, brace) != pattern.substr(0, brace)) return false;
  std::string_view segment = path.substr(brace);
  // The slash is looked for before decoding, so "a%2Fb" is one segment and gives the key "a/b",
  // while "a/b" does not fit. A malformed escape does not fit either and ends as a 404.
  return !segment.empty() && segment.find('/') == std::string_view::npos &&
         percentDecoded(segment, key);
}

// The media type of a Content-Type, lower case, without its parameters;
// a charset other than UTF-8 is named as such.
bool isJsonType(const std::string* value) {
  if (value == nullptr) return false;
  std::string v = *value;
  std::transform(v.begin(), v.end(), v.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // With case and spaces gone, "Application/JSON; charset=UTF-8" becomes
  // "application/json;charset=utf-8", which splits at the semicolon into the two texts compared
  // below. Any other parameter makes the type unfit.
  v.erase(std::remove(v.begin(), v.end(), ' '), v.end());
  std::string type = v.substr(0, v.find(';'));
  std::string params = v.find(';') == std::string::npos ? "" : v.substr(v.find(';') + 1);
  return type == "application/json" && (params.empty() || params == "charset=utf-8");
}

const char* lineText(RegisterState::Line line) {
  switch (line) {
    case RegisterState::Line::kUp:
      return "up";
    case RegisterState::Line::kDown:
      return "down";
    default:
      return "unknown";
  }
}

}  // namespace

std::vector<RouteName> routeNames() {
  std::vector<RouteName> names;
  for (const Route& r : routes()) names.push_back(RouteName{r.method, std::string(r.path)});
  // A second pass, so that the names under /registers/{name} follow all the root ones: /status is
  // listed in both forms, /health only at the root.
  for (const Route& r : routes()) {
    if (r.perRegister())
      names.push_back(RouteName{r.method, "/registers/{name}" + std::string(r.path)});
  }
  return names;
}

namespace {

// Finds the register first, then the route, then whether a register is still needed. An unknown
// path gives 404 and a known path with another method 405, with the methods it does take.
HttpApi::Match resolve(const std::vector<std::unique_ptr<Register>>& registers,
                       const std::string& method, const std::string& path) {
  HttpApi::Match m;
  std::string_view rest = path;
  bool underRegister = path.rfind(kRegistersPrefix, 0) == 0;
  if (underRegister) {
    std::string_view tail = rest.substr(kRegistersPrefix.size());
    std::string name(tail.substr(0, tail.find('/')));
    // Keeps the slash, as the table's paths begin with one: "/registers/till/status" gives the
    // name "till" and the rest "/status". With nothing after the name the rest is empty and fits
    // no route.
    rest = tail.find('/') == std::string_view::npos ? "" : tail.substr(tail.find('/'));
    for (const auto& r : registers) {
      if (r->name == name) m.reg = r.get();
    }
    if (m.reg == nullptr) {
      m.refusal =
          failure(404, "REGISTER_NOT_FOUND", "no register named \"" + name + "\" (see /registers)");
      return m;
    }
  }
  const Route* found = nullptr;
  std::string key;
  for (const Route& r : routes()) {
    // The bridge's own routes exist at the root only, so "/registers/till/health" is a 404.
    if (underRegister && !r.perRegister()) continue;
    if (!fits(r.path, rest, &key)) continue;
    // Collected from every row that fits, whatever its method, so the loop must not stop at the
    // first match: the 405 and the preflight answer both list them.
    m.methods += (m.methods.empty() ? "" : ", ") + std::string(r.method);
    if (r.method == method) {
      found = &r;
      m.key = key;
    }
  }
  if (m.methods.empty()) {
    m.refusal = failure(404, "NOT_FOUND", "no such route: " + path + " (see /openapi.json)");
    return m;
  }
  if (found == nullptr) {
    m.refusal = failure(405, "METHOD_NOT_ALLOWED",
                        method + " is not served on " + path + " (it takes " + m.methods + ")");
    m.refusal->headers.emplace_back("Allow", m.methods);
    return m;
  }
  m.route = found;
  if (found->perRegister() && m.reg == nullptr) {
    // A root path is clear only when there is exactly one register. The route is cleared again, so
    // that this refusal is counted as "other".
    if (registers.size() != 1) {
      m.route = nullptr;
      m.refusal = failure(404, "REGISTER_NOT_NAMED",
                          "this bridge serves several registers: use /registers/{name}" + path +
                              " (see /registers)");
      return m;
    }
    m.reg = registers.front().get();
  }
  return m;
}

}  // namespace

// The handlers keep a pointer to this object, which must therefore outlive the server that holds
// them.
HttpHandlers HttpApi::handlers() {
  HttpHandlers h;
  h.head = [this](const HttpRequest& r) { return head(r); };
  h.handle = [this](const HttpRequest& r) { return handle(r); };
  // For failures the server finds itself, such as a timeout or too many connections. There is no
  // request to look at, so these answers carry no CORS fields and are counted under no register.
  h.refusal = [this](int status, const std::string& name, const std::string& message) {
    metrics_.count("", "other", status);
    return failure(status, name, message);
  };
  return h;
}

// Runs on the server's I/O thread for answers from head and on worker threads for those from
// handle, so calls can overlap.
HttpResponse HttpApi::finish(const HttpRequest& request, const Match& match,
                             HttpResponse response) {
  const std::string* origin = request.header("origin");
  // Asked again although head checks it too, because the 421 and 403 answers also come through
  // here and must not grant an origin that is not on the list.
  if (origin != nullptr && origins_.originAllowed(*origin)) {
    response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    response.headers.emplace_back("Access-Control-Expose-Headers", "Idempotent-Replayed");
    response.headers.emplace_back("Vary", "Origin");
  }
  // Counts under the route's pattern, not the path sent: each key asked for at /requests/{key}
  // would otherwise make a counter of its own.
  metrics_.count(match.reg != nullptr ? match.reg->name : "",
                 match.route != nullptr ? std::string(match.route->path) : "other",
                 response.status);
  return response;
}

// Judges a request by its header alone. A returned answer is final, and handle is not called;
// nullopt lets the request go on. Refusals made before the route is known pass the empty match,
// and so count as "other".
std::optional<HttpResponse> HttpApi::head(const HttpRequest& request) {
  Match none;
  const std::string* host = request.header("host");
  if (host == nullptr || !origins_.hostAllowed(*host)) {
    return finish(request, none,
                  failure(421, "HOST_NOT_ALLOWED",
                          "the Host header \"" + (host != nullptr ? *host : std::string()) +
                              "\" does not name this bridge: give its address, localhost, or a "
                              "name given with --host-name"));
  }
  const std::string* origin = request.header("origin");
  if (origin != nullptr && !origins_.originAllowed(*origin)) {
    return finish(request, none,
                  failure(403, "ORIGIN_NOT_ALLOWED",
                          "pages from " + *origin +
                              " may not use this bridge (it allows the origins given with "
                              "--allow-origin)"));
  }
  if (request.method == "OPTIONS") {
    // No route has an empty method, so resolve always gives a refusal here; only the list of
    // methods is of use. An empty list means that the path or the register is unknown, and then
    // the refusal is the answer.
    Match m = resolve(registers_, "", request.path);
    if (m.methods.empty()) return finish(request, m, *m.refusal);
    HttpResponse r;
    r.status = 204;
    std::string methods = m.methods + ", OPTIONS";
    r.headers.emplace_back("Allow", methods);
    if (origin != nullptr) {
      r.headers.emplace_back("Access-Control-Allow-Methods", methods);
      r.headers.emplace_back("Access-Control-Allow-Headers",
                             "Authorization, Content-Type, Idempotency-Key");
      r.headers.emplace_back("Access-Control-Max-Age", "600");
      // A public page calling the bridge on this machine: browsers that
      // guard the local network ask for this as well.
      if (request.header("access-control-request-private-network") != nullptr) {
        r.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
      }
    }
    return finish(request, m, r);
  }
  const std::string* authorization = request.header("authorization");
  if (!access_.allows(authorization != nullptr ? *authorization : "")) {
    HttpResponse r =
        failure(401, "UNAUTHORIZED", "this bridge needs \"Authorization: Bearer TOKEN\"");
    r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return finish(request, none, r);
  }
  // Looked up only after the token, so without a valid one even an unknown path answers 401, not
  // 404.
  Match m = resolve(registers_, request.method, request.path);
  if (m.refusal) return finish(request, m, *m.refusal);
  if (request.method == "POST" && !isJsonType(request.header("content-type"))) {
    const std::string* type = request.header("content-type");
    return finish(request, m,
                  failure(415, "UNSUPPORTED_MEDIA_TYPE",
                          "a POST takes its body as \"Content-Type: application/json\" (UTF-8), "
                          "not " +
                              (type != nullptr ? "\"" + *type + "\"" : std::string("none"))));
  }
  if (request.method == "GET" && request.hasBody) {
    return finish(request, m, failure(400, "BAD_REQUEST", "a GET takes no body"));
  }
  return std::nullopt;
}

HttpResponse HttpApi::handle(const HttpRequest& request) {
  // The match found in head is not handed on, so it is made again; run relies on the refusal check
  // below, as it uses the route without testing it.
  Match m = resolve(registers_, request.method, request.path);
  if (m.refusal) return finish(request, m, *m.refusal);
  try {
    return finish(request, m, run(m, request));
  } catch (const std::exception&) {
    // A fault of the bridge's own (the JSON library throws on misuse): one
    // request fails, the bridge goes on serving.
    return finish(request, m, failure(500, "INTERNAL", "the bridge failed on this request"));
  }
}

// Needs a match without a refusal. The kinds that plan nothing return from the switch; documents,
// queries and prints go on to the body, and for them resolve has made sure of a register.
HttpResponse HttpApi::run(const Match& m, const HttpRequest& request) {
  const Route& route = *m.route;
  switch (route.kind) {
    case Kind::kOpenApi: {
      HttpResponse r;
      r.body = openapi_;
      return r;
    }
    case Kind::kHealth:
      return health();
    case Kind::kRegisters:
      return registersList();
    case Kind::kMetrics: {
      HttpResponse r;
      r.contentType = "text/plain; version=0.0.4; charset=utf-8";
      r.body =
          metrics_.render(registers_, server_ != nullptr ? server_->counts() : ConnectionCounts{});
      return r;
    }
    case Kind::kOutcome:
      if (!validKey(m.key)) {
        return failure(400, "BAD_IDEMPOTENCY_KEY",
                       "the key must be 1 to 255 visible ASCII characters, percent-encoded in "
                       "the path where it must be");
      }
      return fromReply(m.reg->bridge->outcome(m.key));
    default:
      break;
  }
  Json body;
  std::string error;
  // Queries by GET come this way too, with the empty body that head has made sure of.
  if (!parseBody(request.body, &body, &error)) return failure(400, "BAD_REQUEST", error);
  Bridge& bridge = *m.reg->bridge;
  if (route.kind == Kind::kDocument) {
    const std::string* key = request.header("idempotency-key");
    if (key == nullptr) {
      return failure(400, "IDEMPOTENCY_KEY_MISSING",
                     "a request that makes a document needs an Idempotency-Key header: a new key "
                     "for each document, the same key for its retries");
    }
    if (!validKey(*key)) {
      return failure(400, "BAD_IDEMPOTENCY_KEY",
                     "the Idempotency-Key must be 1 to 255 visible ASCII characters");
    }
    DocumentPlan plan;
    // The plan is made in full before the bridge is called, so a body that cannot be planned is
    // refused without using the key.
    if (!route.document(body, login_, &plan, &error)) return failure(400, "BAD_REQUEST", error);
    // The table's path is passed, not the one sent, so "/receipts" and "/registers/till/receipts"
    // reach the bridge under the same name.
    return fromReply(bridge.document(std::string(route.path), *key, body, plan));
  }
  QueryPlan plan;
  if (!route.query(body, login_, &plan, &error)) return failure(400, "BAD_REQUEST", error);
  Reply reply = bridge.query(plan);
  // A successful print has no fields to show, so its body is replaced; a failed one keeps the body
  // that explains it.
  if (reply.status == 200 && route.kind == Kind::kPrint) reply.body = {{"printed", true}};
  return fromReply(reply);
}

HttpResponse HttpApi::health() const {
  // An explicit array, since a default Json is null and would be shown as such when there are no
  // registers.
  Json list = Json::array();
  for (const auto& r : registers_) {
    RegisterState s = r->bridge->state();
    list.push_back({{"name", r->name}, {"line", lineText(s.line)}});
  }
  return jsonResponse(200, {{"status", "serving"}, {"registers", list}});
}

// Line and status are reported apart: a register that is down still shows its last status, if it
// has one, and statusRead tells how old that is. Until a status is known, serial and status are
// null.
HttpResponse HttpApi::registersList() const {
  Json list = Json::array();
  for (const auto& r : registers_) {
    RegisterState s = r->bridge->state();
    Json entry = {
        {"name", r->name}, {"line", lineText(s.line)}, {"serial", nullptr}, {"status", nullptr}};
    if (s.line == RegisterState::Line::kDown) entry["lineError"] = s.lineError;
    if (s.status) {
      entry["serial"] = s.statusFields.value("serial", Json());
      entry["status"] = s.statusFields;
      entry["statusRead"] = host::isoTimeText(s.statusTime);
    }
    list.push_back(std::move(entry));
  }
  return jsonResponse(200, {{"registers", list}});
}

}  // namespace fr::bridge
