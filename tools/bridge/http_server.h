// The bridge's HTTP/1.1 server: one thread waits on every connection at
// once, so that idle and slow clients cost a socket each and no thread; a
// request is handled on a thread of its own once it has arrived whole.
//
// Each phase of a connection has its own time limit: the wait for a
// request's first byte (idle), the rest of its header (header time), its
// body (body time). Connections are limited in total and per client
// address; one over the limit is answered 503 and closed at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fr::bridge {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // the target without its query
  // Header fields in the order sent, names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hasBody = false;  // a length above zero or a chunked body
  std::string peer;      // the client's address

  // The first field of that (lower-case) name.
  const std::string* header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType = "application/json";
  // Ends the connection after this answer.
  bool close = false;
};

struct ServerLimits {
  int idleSeconds = 60;    // for a request's first byte, on a new or kept-alive connection
  int headerSeconds = 10;  // from that byte to the header's end
  int bodySeconds = 30;    // for the body after the header
  int writeSeconds = 30;   // for the client to take the answer
  size_t headerBytes = 16 * 1024;
  size_t bodyBytes = 1 << 20;
  int maxConnections = 2048;
  int maxClientConnections = 64;
};

// What the server asks of the service behind it.
struct HttpHandlers {
  // On the server's thread, as soon as the header is in: an answer that
  // needs no body (a refusal, a preflight), or none to go on. Must not block.
  std::function<std::optional<HttpResponse>(const HttpRequest& head)> head;
  // On a thread of its own, with the whole request.
  std::function<HttpResponse(const HttpRequest& request)> handle;
  // The server's own refusals (408, 413, 431, 400, 503).
  std::function<HttpResponse(int status, const std::string& name, const std::string& message)>
      refusal;
};

struct ConnectionCounts {
  long open = 0;
  long accepted = 0;
  long refused = 0;   // over a connection limit
  long timedOut = 0;  // cut off by a time limit
};

class HttpServer {
 public:
  HttpServer(ServerLimits limits, HttpHandlers handlers);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds; port 0 takes any free one. False with *error.
  bool bind(const std::string& host, int port, std::string* error);
  int port() const;
  // Serves until stop(), then waits for the requests in hand.
  void run();
  // From any thread.
  void stop();

  ConnectionCounts counts() const;
  const ServerLimits& limits() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fr::bridge
