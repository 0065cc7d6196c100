/*
 * Parses the address to listen on, recognises loopback hosts and admits requests by a bearer
 * token. fromTokenFile reads the token only after isPrivateFile accepts the file's mode, and keeps
 * just its SHA-256 digest; allows hashes the token a request gives and compares digests. With no
 * token set, every request is admitted.
 */
#include "tools/bridge/access.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/host/units.h"

namespace fr::bridge {

bool parseListenAddress(const std::string& text, ListenAddress* out, std::string* error) {
  // The last colon separates the port, so [::1]:8080 gives host ::1, once its brackets are
  // dropped, and port 8080.
  size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::optional<uint64_t> port = colon == std::string::npos
                                     ? std::nullopt
                                     : host::parseUnsigned(text.substr(colon + 1), 65535);
  if (host.empty() || !port || text.substr(colon + 1).rfind("0x", 0) == 0) {
    *error = "bad --listen '" + text + "': give HOST:PORT, such as 127.0.0.1:8080";
    return false;
  }
  *out = ListenAddress{host, static_cast<int>(*port)};
  return true;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a;
  return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

Access::Digest Access::digestOf(const std::string& text) {
  Digest d{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), d.data(), &size, EVP_sha256(), nullptr);
  return d;
}

bool Access::fromTokenFile(const std::string& path, Access* out, std::string* error) {
  if (!isPrivateFile(path, "token file", error)) return false;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (!in || !(text << in.rdbuf())) {
    *error = "cannot read the token file " + path;
    return false;
  }
  std::string token = text.str();
  // A newline left by an editor would otherwise become part of the digest, and no request would
  // match.
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ' ||
                            token.back() == '\t')) {
    token.pop_back();
  }
  if (token.size() < 16 || token.find_first_of(" \t\r\n") != std::string::npos) {
    *error =
        "the token file " + path + " must hold one token of at least 16 characters without spaces";
    return false;
  }
  out->token_ = digestOf(token);
  return true;
}

bool Access::allows(const std::string& authorization) const {
  if (!token_) return true;
  // The scheme's name is case-insensitive; one or more spaces follow it.
  static constexpr std::string_view kScheme = "bearer";
  // The length test asks for the scheme, a space and at least one character more, so "Bearer x"
  // with 8 characters is the shortest to pass. It also makes the index below valid.
  if (authorization.size() <= kScheme.size() + 1 ||
      strncasecmp(authorization.c_str(), kScheme.data(), kScheme.size()) != 0 ||
      authorization[kScheme.size()] != ' ') {
    return false;
  }
  size_t start = authorization.find_first_not_of(' ', kScheme.size());
  if (start == std::string::npos) return false;
  Digest given = digestOf(authorization.substr(start));
  // Both digests have the same fixed size, and the comparison takes the same time wherever they
  // differ.
  return CRYPTO_memcmp(given.data(), token_->data(), given.size()) == 0;
}

bool isPrivateFile(const std::string& path, const std::string& what, std::string* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *error = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  // Only the read and write bits for others are tested: 0600 and 0640 pass, 0644 is refused.
  if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = "the " + what + " " + path + " is open to every user of this machine (mode " + mode +
             "): make it private with chmod 600 " + path;
    return false;
  }
  return true;
}

}  // namespace fr::bridge
