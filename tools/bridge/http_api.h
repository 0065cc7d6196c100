// The bridge's HTTP routes: one table, from which requests are routed and
// which `fiscal-bridge --routes` lists, so that the OpenAPI document can be
// checked against what the server really serves.
//
// Every request passes the same gates, in this order: its Host must be the
// bridge's (421), its Origin, when it has one, on the allow-list (403); a
// preflight (OPTIONS) is answered then, before the token is asked for, as
// browsers send none with it; then the token (401), the route (404, 405)
// and, for a POST, the JSON media type (415). Only then is the body read
// and the request run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bridge/access.h"
#include "tools/bridge/http_server.h"
#include "tools/bridge/metrics.h"
#include "tools/bridge/registers.h"
#include "tools/bridge/web_origins.h"

namespace fr::bridge {

struct RouteName {
  std::string_view method;
  std::string path;
};

// Every route: the bridge's own, each register's under /registers/{name},
// and a register's at the root as well (served by a bridge of one).
std::vector<RouteName> routeNames();

// Idempotency-Key values: 1 to 255 visible ASCII characters.
inline constexpr size_t kMaxKeyLength = 255;

class HttpApi {
 public:
  // openapi: the OpenAPI document served at /openapi.json.
  HttpApi(const std::vector<std::unique_ptr<Register>>& registers, const host::Login& login,
          const Access& access, std::string openapi)
      : registers_(registers), login_(login), access_(access), openapi_(std::move(openapi)) {}

  // Known once the server listens: its port names it in the Host header.
  void setOrigins(WebOrigins origins) { origins_ = std::move(origins); }
  // The server whose connections the metrics count.
  void setServer(const HttpServer* server) { server_ = server; }

  HttpHandlers handlers();

  struct Route;
  struct Match;

 private:
  std::optional<HttpResponse> head(const HttpRequest& request);
  HttpResponse handle(const HttpRequest& request);
  HttpResponse run(const Match& match, const HttpRequest& request);
  HttpResponse registersList() const;
  HttpResponse health() const;
  // Adds the CORS fields for an allowed origin and counts the answer.
  HttpResponse finish(const HttpRequest& request, const Match& match, HttpResponse response);

  const std::vector<std::unique_ptr<Register>>& registers_;
  host::Login login_;
  const Access& access_;
  std::string openapi_;
  WebOrigins origins_;
  const HttpServer* server_ = nullptr;
  Metrics metrics_;
};

}  // namespace fr::bridge
