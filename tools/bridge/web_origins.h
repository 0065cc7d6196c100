// Which requests a browser may make: the Host a request names, and the
// Origin of the page that makes it.
//
// A page on any web site can make the browser send requests to the bridge;
// by DNS rebinding its own name can even come to point at the bridge's
// address. So the Host must name the bridge by an address (which a
// rebinding page cannot send as its own), as localhost, or by a name the
// bridge was given; and a request that carries an Origin is served only
// for the origins on the allow-list, which also get the CORS answers.
#pragma once

#include <string>
#include <vector>

namespace fr::bridge {

class WebOrigins {
 public:
  WebOrigins() = default;
  // port: the one listened on. hostNames: further names for the Host
  // header. allowed: origins such as "https://pos.example" (scheme, host
  // and any port, as a browser sends them).
  WebOrigins(int port, std::vector<std::string> hostNames, std::vector<std::string> allowed);

  // An origin as browsers write it; false with *error when text is none.
  static bool normalOrigin(const std::string& text, std::string* out, std::string* error);

  bool hostAllowed(const std::string& host) const;
  bool originAllowed(const std::string& origin) const;

 private:
  int port_ = 0;
  std::vector<std::string> hostNames_;
  std::vector<std::string> allowed_;
};

}  // namespace fr::bridge
