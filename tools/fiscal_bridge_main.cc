// fiscal-bridge: the register as an HTTP/JSON service.
//   fiscal-bridge --line PATH|DIR|tcp:HOST:PORT --state FILE [--listen HOST:PORT]
//                 [--token-file FILE] [--cashier N --password-file FILE]
#include <signal.h>

#include <httplib.h>
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <thread>

#include "tools/bridge/access.h"
#include "tools/bridge/bridge.h"
#include "tools/bridge/http_api.h"
#include "tools/bridge/openapi_document.h"
#include "tools/bridge/register_line.h"
#include "tools/bridge/request_store.h"
#include "tools/host/units.h"

namespace {

// Exit status of a start refused before serving begins; main returns 1 when the server itself ends
// with a failure.
constexpr int kExitBadStart = 2;

int refuse(const std::string& error) {
  std::cerr << "fiscal-bridge: " << error << "\n";
  return kExitBadStart;
}

// The cashier's password: the file's one number.
bool readPassword(const std::string& path, uint32_t* out, std::string* error) {
  // Reads the first word alone, so leading blanks and the line end do not matter. A file that is
  // empty or holds only blanks takes the same error path as one that cannot be opened.
  std::ifstream in(path);
  std::string text;
  if (!in || !(in >> text)) {
    *error = "cannot read the password file " + path;
    return false;
  }
  // The limit passed is the largest uint32_t, which is what lets the cast below keep the whole
  // number. *out is written on success only.
  std::optional<uint64_t> p = fr::host::parseUnsigned(text, 0xFFFFFFFFu);
  if (!p) {
    *error = "the password file " + path + " must hold the cashier's password, a number";
    return false;
  }
  *out = static_cast<uint32_t>(*p);
  return true;
}

}  // namespace

// Arguments, address, token and password are checked before the state file is opened, so a start
// refused by one of them leaves that file untouched.
int main(int argc, char** argv) {
  CLI::App app{"fiscal-bridge: the register as an HTTP/JSON service that makes each document once"};
  std::string lineSpec, listen = "127.0.0.1:8080", statePath, tokenFile, passwordFile;
  int cashier = 20;
  fr::bridge::BridgeOptions options;
  options.client.timeoutMs = 5000;
  options.client.resendAttempts = 5;
  bool listRoutes = false;
  app.add_option("--line", lineSpec,
                 "the register's serial line, the simulator's directory, or tcp:HOST:PORT");
  app.add_option("--listen", listen, "HOST:PORT to serve on (port 0: any free port)")
      ->capture_default_str();
  app.add_option("--state", statePath, "the bridge's state file (SQLite)");
  app.add_option("--token-file", tokenFile,
                 "file with the bearer token callers must show; needed beyond loopback");
  app.add_option("--cashier", cashier, "the cashier the bridge logs in as (1 to 20)")
      ->check(CLI::Range(1, 20))
      ->capture_default_str();
  app.add_option("--password-file", passwordFile, "file with that cashier's password");
  app.add_option("--timeout", options.client.timeoutMs,
                 "milliseconds to wait for an answer, and after each request for it again")
      ->check(CLI::Range(1, 600000))
      ->capture_default_str();
  app.add_option("--retries", options.client.resendAttempts,
                 "how often to ask for a lost answer again (0x05)")
      ->check(CLI::Range(0, 100))
      ->capture_default_str();
  app.add_flag("--routes", listRoutes, "list the routes served, one \"METHOD PATH\" a line");
  CLI11_PARSE(app, argc, argv);

  // Comes before the check for the needed options, so --routes works without a line, a state file
  // or a password.
  if (listRoutes) {
    for (const fr::bridge::RouteName& r : fr::bridge::routeNames()) {
      std::cout << r.method << " " << r.path << "\n";
    }
    return 0;
  }
  // Checked by hand because options marked as required in CLI11 would make the parser refuse a
  // plain --routes.
  if (lineSpec.empty() || statePath.empty() || passwordFile.empty()) {
    return refuse("give --line, --state and --password-file (see --help)");
  }
  std::string error;
  fr::bridge::ListenAddress address;
  if (!fr::bridge::parseListenAddress(listen, &address, &error)) return refuse(error);
  fr::bridge::Access access;
  if (!tokenFile.empty() && !fr::bridge::Access::fromTokenFile(tokenFile, &access, &error)) {
    return refuse(error);
  }
  if (!fr::bridge::isLoopback(address.host) && !access.needsToken()) {
    return refuse("--listen " + listen +
                  " is reachable beyond this machine: give --token-file so that only callers "
                  "with the token get in");
  }
  // CLI::Range has kept the number within 1 to 20, so it fits the byte.
  options.login.cashier = static_cast<uint8_t>(cashier);
  if (!readPassword(passwordFile, &options.login.password, &error)) return refuse(error);
  std::unique_ptr<fr::bridge::RequestStore> store =
      fr::bridge::RequestStore::open(statePath, &error);
  if (!store) return refuse(error);

  // SIGINT and SIGTERM stop the server from a thread of their own; the
  // threads started from here on inherit the blocked set.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // sigwait needs the signals blocked, and a thread without this mask could take one with its
  // default action, which ends the process at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the caller has closed raises SIGPIPE, which would end the process;
  // ignored, it becomes a failed write.
  signal(SIGPIPE, SIG_IGN);

  // Line, bridge, server and api are locals destroyed in reverse order, so each user goes before
  // what it was built on. Keep this order when adding one.
  fr::bridge::RegisterLine line(lineSpec);
  fr::bridge::Bridge bridge(line, *store, options);
  httplib::Server server;
  fr::bridge::HttpApi api(bridge, options.login, access,
                          std::string(fr::bridge::openapiDocument()));
  api.install(server);
  // bind_to_any_port returns the chosen port or a negative number, while bind_to_port returns a
  // bool. The second is brought to the same form, 8080 giving 8080 or -1, so one test below covers
  // both.
  int port = address.port == 0
                 ? server.bind_to_any_port(address.host)
                 : (server.bind_to_port(address.host, address.port) ? address.port : -1);
  if (port <= 0) return refuse("cannot listen on " + listen);
  // Runs after the port is won and before listen_after_bind, so a start that fails to bind skips
  // it and no request is handled until it returns.
  bridge.settleAtStart();

  // sigwait takes the signal in ordinary thread context, so stop() may be called here, which a
  // signal handler could not do freely.
  std::thread stopper([&server, &stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  // std::endl flushes, so a program reading this through a pipe sees the port at once, which
  // matters most with port 0.
  std::cout << "fiscal-bridge: listening on " << address.host << ":" << port << std::endl;
  bool served = server.listen_after_bind();
  // Wakes the stopper when the server ended by itself; else it is done.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // Destroying a thread that was not joined would call std::terminate, and the stopper refers to
  // locals of main.
  stopper.join();
  return served ? 0 : 1;
}
