// Who may use the bridge: anyone on the machine when it listens on the
// loopback address alone; beyond it, only callers that show the bearer
// token read from a file at start. The token is kept as its SHA-256 digest
// only, and a presented token is compared digest to digest in constant
// time, so neither its bytes nor its length leak through timing.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace fr::bridge {

// HOST:PORT, with [ADDRESS]:PORT for IPv6.
struct ListenAddress {
  std::string host;
  int port = 0;
};
bool parseListenAddress(const std::string& text, ListenAddress* out, std::string* error);

// 127.0.0.0/8, ::1 and localhost.
bool isLoopback(const std::string& host);

// A file holding a secret (a token, a password) must not be open to every
// user of the machine: false with *error, one line that says how to mend
// it, when others may read or write it, or when it cannot be examined.
bool isPrivateFile(const std::string& path, const std::string& what, std::string* error);

class Access {
 public:
  // Everyone is let in.
  Access() = default;
  // Reads the token: the file's text without trailing white space, at
  // least 16 bytes. False with *error (never the token) when it cannot.
  static bool fromTokenFile(const std::string& path, Access* out, std::string* error);

  bool needsToken() const { return token_.has_value(); }
  // Whether the value of an Authorization header lets the caller in.
  bool allows(const std::string& authorization) const;

 private:
  using Digest = std::array<unsigned char, 32>;
  static Digest digestOf(const std::string& text);

  std::optional<Digest> token_;
};

}  // namespace fr::bridge
