// The bridge's HTTP routes: one table, from which the server is set up and
// which `fiscal-bridge --routes` lists, so that the OpenAPI document can be
// checked against what the server really serves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bridge/access.h"
#include "tools/bridge/bridge.h"

namespace httplib {
class Server;
}

namespace fr::bridge {

struct RouteName {
  std::string_view method;
  std::string_view path;
};

// Every route, in the order of the table.
std::vector<RouteName> routeNames();

// Idempotency-Key values: 1 to 255 visible ASCII characters.
inline constexpr size_t kMaxKeyLength = 255;

// The largest body the bridge reads.
inline constexpr size_t kMaxBodyBytes = 1 << 20;

class HttpApi {
 public:
  // openapi: the OpenAPI document served at /openapi.json.
  HttpApi(Bridge& bridge, const host::Login& login, const Access& access, std::string openapi)
      : bridge_(bridge), login_(login), access_(access), openapi_(std::move(openapi)) {}

  // Routes, access check and the JSON form of the server's own errors.
  void install(httplib::Server& server) const;

 private:
  Bridge& bridge_;
  host::Login login_;
  const Access& access_;
  std::string openapi_;
};

}  // namespace fr::bridge
