/*
 * Accepts connections, reads HTTP requests from them and writes the answers, with a time limit on
 * each wait for the client. Sockets and timers are used only on the thread that calls
 * HttpServer::run, so that must be a single thread; each request not settled by its header runs on
 * a worker thread, whose answer is posted back. A Session carries one connection round the loop of
 * waiting, header, body, answer, and is kept alive by its pending handlers alone. Call bind before
 * run; stop may come from another thread and makes run return once the workers are done.
 */
#include "tools/bridge/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace fr::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The comparison is exact and the stored names are lower case, so name must be given in lower
// case. Of repeated headers the first is returned; the pointer is into this request.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The threads that run requests: one each, joined once done, all of them
// at the end.
class Workers {
 public:
  void run(std::function<void()> work) {
    // Held until the thread is stored in its entry: a worker that finishes at once waits for the
    // lock before setting done, so reap cannot meet an entry that is done but has no thread yet.
    std::lock_guard<std::mutex> lock(mutex_);
    reap();
    auto it = running_.emplace(running_.end());
    *it = Worker{std::thread(), false};
    it->thread = std::thread([this, it, work = std::move(work)] {
      work();
      std::lock_guard<std::mutex> lock(mutex_);
      it->done = true;
    });
  }
  void joinAll() {
    std::list<Worker> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Splicing moves the entries without invalidating the iterators the workers hold. The joins
      // then happen without the lock, which a worker still needs to set done; holding it would
      // block both sides for good.
      all.splice(all.end(), running_);
    }
    for (Worker& w : all) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  // The caller holds the mutex. Only finished threads are joined, so a new request does not wait
  // for a slow one.
  void reap() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->done) {
        it->thread.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::list<Worker> running_;
};

}  // namespace

struct HttpServer::Impl {
  Impl(ServerLimits l, HttpHandlers h) : limits(l), handlers(std::move(h)), acceptor(io) {}

  void accept();
  // Counts a new connection from address; false when it is over a limit.
  bool admit(const std::string& address);
  void leave(const std::string& address);

  ServerLimits limits;
  HttpHandlers handlers;
  // Guards perClient and counts, which are read and changed from the I/O thread and from workers.
  mutable std::mutex countsMutex;
  std::map<std::string, int> perClient;
  ConnectionCounts counts;
  Workers workers;
  // Destroyed before the counts: the sessions it still holds leave them.
  asio::io_context io;
  tcp::acceptor acceptor;
};

namespace {

// One connection, from accept to close. Handlers of reads, writes and the worker hold it by
// shared_ptr; once none is left it is destroyed, and its destructor takes it out of the counts.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::Impl& server, tcp::socket socket, std::string peer)
      : server_(server), socket_(std::move(socket)), deadline_(server.io), peer_(std::move(peer)) {}
  ~Session() { server_.leave(peer_); }

  void start() { awaitRequest(); }

  // Answers a connection over a limit and closes it.
  void refuse() {
    HttpResponse r = server_.handlers.refusal(
        503, "TOO_MANY_CONNECTIONS",
        "this client or the bridge holds as many connections as it may; close one and retry");
    r.close = true;
    respond(r);
  }

 private:
  using Parser = http::request_parser<http::string_body>;

  // The time limit of the phase that starts: when it passes, what the
  // connection waits for is cancelled (the socket stays open, so that a
  // refusal can still be written).
  void expireIn(int seconds) {
    // The completion handlers read this flag to tell a wait cut short by the deadline from other
    // errors, so it is cleared for each phase.
    timedOut_ = false;
    deadline_.expires_after(std::chrono::seconds(seconds));
    // A weak pointer, so that a running timer does not keep a finished connection alive. Setting a
    // new expiry cancels the earlier wait, whose handler then gets an error and returns.
    deadline_.async_wait([weak = weak_from_this()](error_code ec) {
      std::shared_ptr<Session> self = weak.lock();
      if (ec || !self) return;
      self->timedOut_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  void awaitRequest() {
    // Bytes read past the end of the last request may already begin the next one; waiting for more
    // could then stall until the idle limit.
    if (buffer_.size() > 0) return readHeader();
    expireIn(server_.limits.idleSeconds);
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](error_code ec, size_t n) {
                              // An idle connection that times out is closed without a 408, as no
                              // request had begun.
                              if (ec) return self->end();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    // A parser serves one message, so each request gets a new one, while buffer_ stays, as it may
    // hold bytes already received.
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(server_.limits.headerBytes));
    parser_->body_limit(server_.limits.bodyBytes);
    expireIn(server_.limits.headerSeconds);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(error_code ec) {
    // Comes first, because the cancelled read also reports an error, which would otherwise be
    // answered as a 400.
    if (timedOut_) {
      return fail(408, "HEADER_TIMEOUT",
                  "the request's header did not arrive within " +
                      std::to_string(server_.limits.headerSeconds) + " s");
    }
    if (ec == http::error::header_limit) {
      return fail(431, "HEADER_TOO_LARGE",
                  "the request's header is larger than " +
                      std::to_string(server_.limits.headerBytes) + " bytes");
    }
    // A Content-Length over the limit already fails the header.
    if (ec == http::error::body_limit) return tooLarge();
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset) {
      return end();
    }
    if (ec) return fail(400, "BAD_REQUEST", "the HTTP request could not be read: " + ec.message());
    const auto& h = parser_->get();
    request_ = HttpRequest{};
    request_.method = std::string(h.method_string());
    request_.target = std::string(h.target());
    request_.path = request_.target.substr(0, request_.target.find('?'));
    for (const auto& field : h) {
      request_.headers.emplace_back(
          lower(std::string_view(field.name_string().data(), field.name_string().size())),
          std::string(field.value()));
    }
    request_.peer = peer_;
    // "Content-Length: 0" counts as no body; a chunked request counts as having one, as its length
    // is not known yet.
    request_.hasBody = parser_->chunked() || parser_->content_length().value_or(0) > 0;
    keepAlive_ = h.keep_alive();
    version_ = h.version();
    // An answer that needs no body still waits for it, so that the
    // connection can go on.
    early_ = server_.handlers.head(request_);
    if (parser_->is_done()) return dispatch();
    expireIn(server_.limits.bodySeconds);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, size_t) { self->onBody(ec); });
  }

  void onBody(error_code ec) {
    if (timedOut_) {
      return fail(408, "BODY_TIMEOUT",
                  "the request's body did not arrive within " +
                      std::to_string(server_.limits.bodySeconds) + " s");
    }
    if (ec == http::error::body_limit) return tooLarge();
    if (ec)
      return fail(400, "BAD_REQUEST", "the request's body could not be read: " + ec.message());
    dispatch();
  }

  void tooLarge() {
    fail(413, "BODY_TOO_LARGE",
         "the body is larger than " + std::to_string(server_.limits.bodyBytes) + " bytes");
  }

  void dispatch() {
    // From here until the answer is written no time limit runs, however long the request takes.
    deadline_.cancel();
    if (early_) return respond(*early_);
    request_.body = parser_->release().body();
    // The worker may read request_ without a lock, since no read is pending and the I/O thread
    // leaves it alone until the answer is posted back.
    server_.workers.run([self = shared_from_this()] {
      HttpResponse r = self->server_.handlers.handle(self->request_);
      asio::post(self->server_.io, [self, r = std::move(r)] { self->respond(r); });
    });
  }

  // A refusal that ends the connection.
  void fail(int status, const std::string& name, const std::string& message) {
    // Only header and body timeouts are counted; idle and write timeouts do not come through here.
    if (status == 408) {
      std::lock_guard<std::mutex> lock(server_.countsMutex);
      ++server_.counts.timedOut;
    }
    HttpResponse r = server_.handlers.refusal(status, name, message);
    r.close = true;
    respond(r);
  }

  void respond(const HttpResponse& r) {
    // Shared with the write's handler, because async_write keeps only a reference to the message
    // until it completes.
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(r.status), version_);
    for (const auto& [name, value] : r.headers) res->insert(name, value);
    if (r.status != 204) res->set(http::field::content_type, r.contentType);
    res->body() = r.body;
    // Kept open only if the client allows it and the answer does not ask to close. For a refused
    // connection keepAlive_ is still false.
    bool keep = keepAlive_ && !r.close;
    res->keep_alive(keep);
    if (keep) {
      res->set(http::field::keep_alive, "timeout=" + std::to_string(server_.limits.idleSeconds));
    }
    res->prepare_payload();
    expireIn(server_.limits.writeSeconds);
    http::async_write(socket_, *res, [self = shared_from_this(), res, keep](error_code ec, size_t) {
      // A failed or timed-out write leaves a broken answer, after which nothing more can be sent,
      // so the socket is closed without draining.
      if (ec) return self->close();
      if (!keep) return self->end();
      self->keepAlive_ = false;
      self->early_.reset();
      self->awaitRequest();
    });
  }

  // Ends the connection: our side first, then what the client still sends
  // is read and dropped for a moment, so that the close does not reset the
  // connection before the client has read the last answer.
  void end() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    // Bounds the draining to one second in all, not per read, since drain does not set the
    // deadline again.
    expireIn(1);
    drain();
  }
  void drain() {
    socket_.async_read_some(asio::buffer(drained_),
                            [self = shared_from_this()](error_code ec, size_t) {
                              if (ec || self->timedOut_) return self->close();
                              self->drain();
                            });
  }
  void close() {
    deadline_.cancel();
    error_code ignored;
    socket_.close(ignored);
  }

  HttpServer::Impl& server_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  beast::flat_buffer buffer_;
  std::string peer_;
  std::optional<Parser> parser_;
  HttpRequest request_;
  std::optional<HttpResponse> early_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  std::array<char, 4096> drained_;
};

}  // namespace

// A connection over a limit is counted as open too, because its Session leaves the counts like any
// other. With a client limit of 2, a third connection finds mine at 2, is refused and makes it 3
// until it closes.
bool HttpServer::Impl::admit(const std::string& address) {
  std::lock_guard<std::mutex> lock(countsMutex);
  ++counts.accepted;
  int& mine = perClient[address];
  bool over = counts.open >= limits.maxConnections || mine >= limits.maxClientConnections;
  ++counts.open;
  ++mine;
  if (over) ++counts.refused;
  return !over;
}

void HttpServer::Impl::leave(const std::string& address) {
  std::lock_guard<std::mutex> lock(countsMutex);
  --counts.open;
  auto it = perClient.find(address);
  // The entry goes with the client's last connection, so the map holds only addresses that are
  // connected now.
  if (it != perClient.end() && --it->second == 0) perClient.erase(it);
}

// Takes one connection and then calls itself for the next; an aborted accept ends the chain.
void HttpServer::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, for one: wait a moment rather than spin.
      auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(100));
      timer->async_wait([this, timer](error_code) { accept(); });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Read before the socket is moved into the session. The same text is used by admit and leave,
    // which keeps the two in balance.
    std::string peer = socket.remote_endpoint(ignored).address().to_string();
    bool admitted = admit(peer);
    auto session = std::make_shared<Session>(*this, std::move(socket), peer);
    if (admitted) {
      session->start();
    } else {
      session->refuse();
    }
    accept();
  });
}

HttpServer::HttpServer(ServerLimits limits, HttpHandlers handlers)
    : impl_(std::make_unique<Impl>(limits, std::move(handlers))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(const std::string& host, int port, std::string* error) {
  error_code ec;
  // Only literal addresses are taken; "localhost" is the one name known, and it stands for the
  // IPv4 loopback.
  asio::ip::address address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    *error = "cannot listen on " + host + ": not an IP address";
    return false;
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  impl_->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if those before it succeeded, so ec holds the first error, and that one is
  // reported.
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  return true;
}

// Asks the socket, so after binding to port 0 it gives the port the system chose.
int HttpServer::port() const {
  error_code ignored;
  return impl_->acceptor.local_endpoint(ignored).port();
}

void HttpServer::run() {
  impl_->accept();
  impl_->io.run();
  // Requests still running use Impl, so they are waited for before run returns; their answers are
  // no longer sent, as the I/O loop has stopped.
  impl_->workers.joinAll();
}

void HttpServer::stop() {
  // Posted, so that the acceptor is closed on the I/O thread that uses it.
  asio::post(impl_->io, [this] {
    error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->io.stop();
  });
}

// A copy made under the lock, so that the numbers belong to one moment.
ConnectionCounts HttpServer::counts() const {
  std::lock_guard<std::mutex> lock(impl_->countsMutex);
  return impl_->counts;
}

const ServerLimits& HttpServer::limits() const {
  return impl_->limits;
}

}  // namespace fr::bridge
