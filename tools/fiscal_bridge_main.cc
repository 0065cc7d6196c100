// fiscal-bridge: the register as an HTTP/JSON service.
//   fiscal-bridge --line PATH|DIR|tcp:HOST:PORT --state FILE [--listen HOST:PORT]
//                 [--token-file FILE] [--cashier N --password-file FILE]
//   fiscal-bridge --line NAME=PATH [--line NAME=PATH ...] --state DIR ...
#include <signal.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <thread>

#include "tools/bridge/access.h"
#include "tools/bridge/http_api.h"
#include "tools/bridge/http_server.h"
#include "tools/bridge/openapi_document.h"
#include "tools/bridge/registers.h"
#include "tools/bridge/web_origins.h"
#include "tools/host/units.h"

namespace {

// Exit status of refuse(), for a start given up before the server runs. A command line that CLI11
// cannot parse ends with CLI11's own status instead.
constexpr int kExitBadStart = 2;

// Returns the status as well as printing the message, so that main can leave with "return
// refuse(error)" at each check.
int refuse(const std::string& error) {
  std::cerr << "fiscal-bridge: " << error << "\n";
  return kExitBadStart;
}

// The cashier's password: the file's one number.
bool readPassword(const std::string& path, uint32_t* out, std::string* error) {
  // The check comes before the open, so a file it turns down is not read at all.
  if (!fr::bridge::isPrivateFile(path, "password file", error)) return false;
  std::ifstream in(path);
  std::string text;
  // Extraction skips leading white space and stops at the next, so a line end after the number
  // does no harm. An empty file fails here and is reported as one that cannot be read.
  if (!in || !(in >> text)) {
    *error = "cannot read the password file " + path;
    return false;
  }
  // The bound is the largest uint32_t, so the cast below cannot change the password.
  std::optional<uint64_t> p = fr::host::parseUnsigned(text, 0xFFFFFFFFu);
  if (!p) {
    *error = "the password file " + path + " must hold the cashier's password, a number";
    return false;
  }
  *out = static_cast<uint32_t>(*p);
  return true;
}

// Each connection is a descriptor: the soft limit is raised to what the
// connection limit needs, or the limit lowered to what the system allows.
void fitDescriptors(fr::bridge::ServerLimits* limits) {
  constexpr int kOwnFiles = 128;  // state files, lines, the listener
  rlimit r{};
  // When the limit cannot be read nothing is adjusted, and the connection limit stays as given.
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(limits->maxConnections + kOwnFiles);
  if (r.rlim_cur < wanted) {
    // Only the soft limit moves, and no further than the hard one, which an ordinary process may
    // not exceed.
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
  }
  // Still short after the raise: for 1000 connections wanted is 1128, and a hard limit of 512
  // leaves 512 - 128 = 384 connections. With 128 descriptors or fewer the result is held at 1.
  if (r.rlim_cur < wanted) {
    limits->maxConnections = std::max(1, static_cast<int>(r.rlim_cur) - kOwnFiles);
    std::cerr << "fiscal-bridge: only " << r.rlim_cur << " open files allowed: at most "
              << limits->maxConnections << " connections\n";
  }
}

}  // namespace

// Checks the arguments and files first, then opens the registers, binds the address and only then
// serves, so a bad setting ends the start before a request is answered. Returns 0 once the server
// has stopped or the routes are listed.
int main(int argc, char** argv) {
  CLI::App app{"fiscal-bridge: the register as an HTTP/JSON service that makes each document once"};
  app.set_config("--config", "", "a file of these options (TOML or INI: line = [\"a=PATH\", ...])");
  std::vector<std::string> lines, allowOrigins, hostNames;
  std::string listen = "127.0.0.1:8080", statePath, tokenFile, passwordFile;
  int cashier = 20;
  fr::bridge::BridgeOptions options;
  // These defaults are set before the options are added, because capture_default_str copies the
  // value of that moment into the help text.
  options.client.timeoutMs = 5000;
  options.client.resendAttempts = 5;
  fr::bridge::ServerLimits limits;
  bool listRoutes = false;
  app.add_option("--line", lines,
                 "the register's serial line, the simulator's directory, or tcp:HOST:PORT; "
                 "NAME=PATH, once for each register, for several");
  app.add_option("--listen", listen, "HOST:PORT to serve on (port 0: any free port)")
      ->capture_default_str();
  app.add_option("--state", statePath,
                 "the bridge's state file (SQLite); with named registers a directory of them");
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
  app.add_option("--allow-origin", allowOrigins,
                 "an origin whose pages may call the bridge (https://pos.example); repeatable");
  app.add_option("--host-name", hostNames,
                 "a name the bridge may be called by in the Host header, besides its address "
                 "and localhost; repeatable");
  app.add_option("--keep-days", options.keepDays,
                 "days a finished request's key and answer are kept")
      ->check(CLI::Range(1, 3650))
      ->capture_default_str();
  app.add_option("--max-connections", limits.maxConnections, "connections held at most")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("--max-client-connections", limits.maxClientConnections,
                 "connections from one client address at most")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("--idle-time", limits.idleSeconds,
                 "seconds a connection may wait for its next request")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--header-time", limits.headerSeconds,
                 "seconds from a request's first byte to the end of its header")
      ->check(CLI::Range(1, 600))
      ->capture_default_str();
  app.add_option("--body-time", limits.bodySeconds, "seconds for a request's body")
      ->check(CLI::Range(1, 600))
      ->capture_default_str();
  app.add_flag("--routes", listRoutes, "list the routes served, one \"METHOD PATH\" a line");
  CLI11_PARSE(app, argc, argv);

  // Comes before the test for missing options, so --routes works alone. For the same reason
  // --line, --state and --password-file are not marked as required in CLI11, which would refuse
  // the line while parsing.
  if (listRoutes) {
    for (const fr::bridge::RouteName& r : fr::bridge::routeNames()) {
      std::cout << r.method << " " << r.path << "\n";
    }
    return 0;
  }
  if (lines.empty() || statePath.empty() || passwordFile.empty()) {
    return refuse("give --line, --state and --password-file (see --help)");
  }
  std::string error;
  std::vector<fr::bridge::LineArgument> specs;
  if (!fr::bridge::parseLines(lines, &specs, &error)) return refuse(error);
  fr::bridge::ListenAddress address;
  if (!fr::bridge::parseListenAddress(listen, &address, &error)) return refuse(error);
  for (std::string& origin : allowOrigins) {
    if (!fr::bridge::WebOrigins::normalOrigin(origin, &origin, &error)) return refuse(error);
  }
  fr::bridge::Access access;
  if (!tokenFile.empty() && !fr::bridge::Access::fromTokenFile(tokenFile, &access, &error)) {
    return refuse(error);
  }
  // Only a loopback address may go without a token. The test stands before openRegisters, so a
  // refused setup does not open a register.
  if (!fr::bridge::isLoopback(address.host) && !access.needsToken()) {
    return refuse("--listen " + listen +
                  " is reachable beyond this machine: give --token-file so that only callers "
                  "with the token get in");
  }
  // The range check on --cashier holds the number to 1 to 20, so it fits the byte.
  options.login.cashier = static_cast<uint8_t>(cashier);
  if (!readPassword(passwordFile, &options.login.password, &error)) return refuse(error);
  std::vector<std::unique_ptr<fr::bridge::Register>> registers;
  // Takes the options with the login already filled in, so it has to follow readPassword.
  if (!fr::bridge::openRegisters(specs, statePath, options, &registers, &error)) {
    return refuse(error);
  }

  // SIGINT and SIGTERM stop the server from a thread of their own; the
  // threads started from here on inherit the blocked set.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // May lower limits.maxConnections, so it must run before the server is built from the limits.
  fitDescriptors(&limits);
  fr::bridge::HttpApi api(registers, options.login, access,
                          std::string(fr::bridge::openapiDocument()));
  fr::bridge::HttpServer server(limits, api.handlers());
  if (!server.bind(address.host, address.port, &error)) return refuse(error);
  // Has to follow bind: with port 0 the system picks the port there, and the origins need the real
  // one.
  api.setOrigins(fr::bridge::WebOrigins(server.port(), hostNames, allowOrigins));
  api.setServer(&server);
  // Runs before server.run(), so each register has been through it by the time requests are
  // served.
  for (const auto& r : registers) r->bridge->settleAtStart();

  // The captured server and signal set are locals of main; they outlive the thread because it is
  // joined before main returns.
  std::thread stopper([&server, &stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  // Prints the bound port, not the one asked for, and endl flushes it so that a program reading
  // this output through a pipe sees it at once.
  std::cout << "fiscal-bridge: listening on " << address.host << ":" << server.port() << std::endl;
  server.run();
  // Wakes the stopper when the server ended by itself; else it is done.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // A std::thread destroyed while still joinable would terminate the process.
  stopper.join();
  return 0;
}
