// The bridge's metrics in the Prometheus text format: the requests it
// answered, by register, route and status, its connections, and what it
// last saw of each register (line, last answer code, printer and paper,
// free archive capacity), the documents it made today and the size of
// each register's state. Nothing here asks a register anything.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "tools/bridge/http_server.h"
#include "tools/bridge/registers.h"

namespace fr::bridge {

class Metrics {
 public:
  // A request answered; registerName is empty for the bridge's own routes,
  // route the route's pattern ("/requests/{key}"), or "other" when none matched.
  void count(const std::string& registerName, const std::string& route, int status);

  std::string render(const std::vector<std::unique_ptr<Register>>& registers,
                     const ConnectionCounts& connections) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, long> requests_;
};

}  // namespace fr::bridge
