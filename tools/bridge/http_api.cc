/*
 * Serves the bridge's HTTP routes from one table. A request passes the access check, is matched to
 * a route, has its body parsed and turned into a plan, and goes to Bridge::document when the route
 * makes a document or to Bridge::query when it does not; the Reply comes back through send().
 * Failures found on the way become JSON bodies with a name and a message. The handlers keep a
 * pointer to the HttpApi, so it must live as long as the server it was installed on.
 */
#include "tools/bridge/http_api.h"

#include <httplib.h>

#include "tools/bridge/reply_bodies.h"
#include "tools/host/commands.h"

namespace fr::bridge {
namespace {

using host::AnswerKind;
using DocumentPlanner = bool (*)(const Json&, const host::Login&, DocumentPlan*, std::string*);
using QueryPlanner = bool (*)(const Json&, const host::Login&, QueryPlan*, std::string*);

// Requests without a body: fixed commands, each decoded into fields.
template <uint8_t... Commands>
struct Fixed {
  // A command newly used with Fixed needs its own case here, since one that is not listed is
  // decoded as section counters.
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
    // The pack expands to one step per command in the order of the template arguments, so /status
    // asks for the extended status first and the short status second.
    out->steps = {Step{Commands, {}, kindOf(Commands), {}}...};
    return true;
  }
};

// A row has at most one planner. The row with neither, /openapi.json, is answered from the stored
// text without calling the bridge.
struct Route {
  std::string_view method;
  std::string_view path;
  DocumentPlanner document = nullptr;
  QueryPlanner query = nullptr;
  // A printing request: its answer carries no fields.
  bool prints = false;
};

// Built once and kept in place until the program ends, which install() relies on: its handlers
// hold references to the rows.
const std::vector<Route>& routes() {
  static const std::vector<Route> kRoutes = {
      {"GET", "/status", nullptr, Fixed<host::kExtendedStatus, host::kShortStatus>::plan},
      {"GET", "/identity", nullptr, Fixed<host::kModelInfo, host::kProgramVersion>::plan},
      {"POST", "/shifts/open", shiftOpenPlan},
      {"POST", "/shifts/close", shiftClosePlan},
      {"POST", "/receipts", receiptPlan},
      {"POST", "/cash/deposits", depositPlan},
      {"POST", "/cash/withdrawals", withdrawalPlan},
      {"POST", "/reports", nullptr, reportPlan, true},
      {"POST", "/copies", nullptr, copyPlan, true},
      {"GET", "/counters/shift", nullptr, Fixed<host::kShiftCounters>::plan},
      {"GET", "/counters/registration", nullptr, Fixed<host::kRegistrationCounters>::plan},
      {"GET", "/counters/gross", nullptr, Fixed<host::kGrossCounters>::plan},
      {"GET", "/counters/sections", nullptr, Fixed<host::kSectionCounters>::plan},
      {"GET", "/openapi.json"},
  };
  return kRoutes;
}

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body.dump(), "application/json");
  if (reply.replayed) res.set_header("Idempotent-Replayed", "true");
}

Reply badRequest(const std::string& name, const std::string& message) {
  return Reply{400, failureBody(name, message)};
}

// Holds for signed and unsigned char alike: a byte from 0x80 up is either negative, and so below
// 0x21, or above 0x7E. A space, 0x20, is refused too.
bool validKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  for (char c : key) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// The regular expression of the library that matches the path alone.
std::string pattern(std::string_view path) {
  std::string p;
  for (char c : path) {
    // An unescaped dot would match any character, so /openapi.json becomes /openapi\.json.
    if (c == '.') p += '\\';
    p += c;
  }
  return p;
}

}  // namespace

std::vector<RouteName> routeNames() {
  std::vector<RouteName> names;
  for (const Route& r : routes()) names.push_back(RouteName{r.method, r.path});
  return names;
}

void HttpApi::install(httplib::Server& server) const {
  for (const Route& route : routes()) {
    httplib::Server::Handler handler = [this, &route](const httplib::Request& req,
                                                      httplib::Response& res) {
      if (route.document == nullptr && route.query == nullptr) {
        res.set_content(openapi_, "application/json");
        return;
      }
      Json body;
      std::string error;
      if (!parseBody(req.body, &body, &error)) return send(res, badRequest("BAD_REQUEST", error));
      if (route.document != nullptr) {
        std::string key = req.get_header_value("Idempotency-Key");
        // A missing header and an empty one both read as an empty string, so presence is tested
        // first to give them different errors.
        if (!req.has_header("Idempotency-Key")) {
          return send(res, badRequest("IDEMPOTENCY_KEY_MISSING",
                                      "a request that makes a document needs an Idempotency-Key "
                                      "header: a new key for each document, the same key for "
                                      "its retries"));
        }
        if (!validKey(key)) {
          return send(res, badRequest("BAD_IDEMPOTENCY_KEY",
                                      "the Idempotency-Key must be 1 to 255 visible ASCII "
                                      "characters"));
        }
        DocumentPlan plan;
        // The plan is made before the bridge is called, so a malformed body gets its 400 without a
        // request being recorded or a byte sent.
        if (!route.document(body, login_, &plan, &error)) {
          return send(res, badRequest("BAD_REQUEST", error));
        }
        return send(res, bridge_.document(std::string(route.path), key, body, plan));
      }
      QueryPlan plan;
      if (!route.query(body, login_, &plan, &error)) {
        return send(res, badRequest("BAD_REQUEST", error));
      }
      Reply reply = bridge_.query(plan);
      // Only a 200 is replaced; a reply with another status keeps the body that explains it.
      if (reply.status == 200 && route.prints) reply.body = {{"printed", true}};
      send(res, reply);
    };
    // Any method other than GET is registered as POST, so a row with a third method needs a branch
    // of its own.
    if (route.method == "GET") {
      server.Get(pattern(route.path), handler);
    } else {
      server.Post(pattern(route.path), handler);
    }
  }

  // Runs ahead of route matching, so /openapi.json and unknown paths are checked as well. Handled
  // ends the request here; Unhandled lets it go on to the routes.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (access_.allows(req.get_header_value("Authorization"))) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("WWW-Authenticate", "Bearer");
    send(res, Reply{401, failureBody("UNAUTHORIZED",
                                     "this bridge needs \"Authorization: Bearer TOKEN\"")});
    return httplib::Server::HandlerResponse::Handled;
  });

  // The library's own refusals get a JSON body as well; the routes' answers
  // already have theirs.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req,
                                                                   httplib::Response& res) {
    // The library also calls this for error replies already filled by send(), whose body must not
    // be overwritten.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Reply reply{res.status, failureBody("BAD_REQUEST",
                                        "the HTTP request could not be read (a POST needs "
                                        "Content-Length, 0 for no body)")};
    if (res.status == 404) {
      std::string allowed;
      // The library reports a known path with the wrong method as 404. DELETE /receipts finds the
      // POST row here and becomes 405 with "Allow: POST"; a path without a row stays 404.
      for (const Route& r : routes()) {
        if (r.path == req.path) allowed += (allowed.empty() ? "" : ", ") + std::string(r.method);
      }
      if (!allowed.empty()) {
        res.set_header("Allow", allowed);
        reply = Reply{
            405, failureBody("METHOD_NOT_ALLOWED", req.method + " is not served on " + req.path +
                                                       " (it takes " + allowed + ")")};
      } else {
        reply.body =
            failureBody("NOT_FOUND", "no such route: " + req.path + " (see /openapi.json)");
      }
    } else if (res.status == 413) {
      reply.body = failureBody(
          "BODY_TOO_LARGE", "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    }
    send(res, reply);
    return httplib::Server::HandlerResponse::Handled;
  }));

  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        send(res, Reply{500, failureBody("INTERNAL", "the bridge failed on this request")});
      });
  // Above this size, 1048576 bytes, the library answers 413 by itself and the error handler
  // supplies the body.
  server.set_payload_max_length(kMaxBodyBytes);
}

}  // namespace fr::bridge
