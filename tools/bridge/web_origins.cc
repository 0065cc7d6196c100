#include "tools/bridge/web_origins.h"

#include <arpa/inet.h>

#include <algorithm>

#include "tools/host/units.h"

namespace fr::bridge {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool isAddress(const std::string& host) {
  in_addr a4;
  in6_addr a6;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6) == 1;
  }
  return inet_pton(AF_INET, host.c_str(), &a4) == 1;
}

}  // namespace

WebOrigins::WebOrigins(int port, std::vector<std::string> hostNames,
                       std::vector<std::string> allowed)
    : port_(port), allowed_(std::move(allowed)) {
  for (std::string& n : hostNames) hostNames_.push_back(lower(n));
}

bool WebOrigins::normalOrigin(const std::string& text, std::string* out, std::string* error) {
  std::string o = lower(text);
  while (!o.empty() && o.back() == '/') o.pop_back();
  size_t scheme = o.find("://");
  bool ok = (o.rfind("http://", 0) == 0 || o.rfind("https://", 0) == 0) && o.size() > scheme + 3 &&
            o.find('/', scheme + 3) == std::string::npos;
  if (!ok) {
    *error = "bad --allow-origin '" + text + "': give SCHEME://HOST[:PORT], such as " +
             "https://pos.example";
    return false;
  }
  *out = o;
  return true;
}

bool WebOrigins::hostAllowed(const std::string& header) const {
  std::string h = lower(header);
  std::string name = h, port;
  size_t colon = h.rfind(':');
  if (colon != std::string::npos && (h.front() != '[' || h.find(']') < colon)) {
    name = h.substr(0, colon);
    port = h.substr(colon + 1);
  }
  std::optional<uint64_t> p =
      port.empty() ? std::optional<uint64_t>(80) : host::parseUnsigned(port, 65535);
  if (!p || static_cast<int>(*p) != port_) return false;
  return isAddress(name) || name == "localhost" ||
         std::find(hostNames_.begin(), hostNames_.end(), name) != hostNames_.end();
}

bool WebOrigins::originAllowed(const std::string& origin) const {
  std::string o = lower(origin);
  return std::find(allowed_.begin(), allowed_.end(), o) != allowed_.end();
}

}  // namespace fr::bridge
