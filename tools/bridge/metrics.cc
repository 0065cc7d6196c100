/*
 * Builds the text of a metrics scrape from three sources: request counts kept in a map here,
 * connection counts passed in, and gauges read from each register's bridge state and store.
 * count() adds to the map, and render() walks it under the same mutex, so the two may run on
 * different threads. The gauges are a table of name, help text and reader function; a reader that
 * has no value leaves out that register's sample. The whole answer is assembled in one string
 * stream.
 */
#include "tools/bridge/metrics.h"

#include <ctime>
#include <functional>
#include <optional>
#include <sstream>

#include "tools/host/answers.h"

namespace fr::bridge {
namespace {

// Label values as the text format quotes them.
std::string quoted(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    // A backslash or quote gets a backslash in front and is then appended below, so a"b becomes
    // "a\"b". A line feed is replaced altogether, since a raw one would end the sample's line.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The two lines that introduce a metric; its samples must follow directly, before the next call.
void family(std::ostringstream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n";
}

// Midnight of today, local time.
int64_t startOfToday() {
  time_t now = std::time(nullptr);
  struct tm tm = {};
  localtime_r(&now, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Lets mktime work out whether summer time held at midnight. With the flag of the present hour
  // kept, a day whose clocks went forward at 02:00 would start at 23:00 of the day before.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace

void Metrics::count(const std::string& registerName, const std::string& route, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A combination seen for the first time is inserted with 0 and then raised to 1.
  ++requests_[{registerName, route, status}];
}

std::string Metrics::render(const std::vector<std::unique_ptr<Register>>& registers,
                            const ConnectionCounts& c) const {
  std::ostringstream out;
  family(out, "fiscal_bridge_requests_total", "counter",
         "Requests answered, by register (empty: the bridge's own routes), route and status.");
  {
    // Held for the map alone, so count() does not wait while the stores are queried further down.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, n] : requests_) {
      const auto& [reg, route, status] = k;
      out << "fiscal_bridge_requests_total{code=" << quoted(std::to_string(status))
          << ",register=" << quoted(reg) << ",route=" << quoted(route) << "} " << n << "\n";
    }
  }
  family(out, "fiscal_bridge_connections_open", "gauge", "HTTP connections held now.");
  out << "fiscal_bridge_connections_open " << c.open << "\n";
  family(out, "fiscal_bridge_connections_accepted_total", "counter", "HTTP connections accepted.");
  out << "fiscal_bridge_connections_accepted_total " << c.accepted << "\n";
  family(out, "fiscal_bridge_connections_refused_total", "counter",
         "Connections answered 503 and closed: over the limit in total or per client.");
  out << "fiscal_bridge_connections_refused_total " << c.refused << "\n";
  family(out, "fiscal_bridge_connections_timed_out_total", "counter",
         "Connections cut off because a header or body came too slowly (408).");
  out << "fiscal_bridge_connections_timed_out_total " << c.timedOut << "\n";

  // Taken once, so that the document counts of all registers start from the same midnight.
  const int64_t today = startOfToday();
  using Value = std::optional<double>;
  using Reader = std::function<Value(const Register&, const RegisterState&)>;
  // Makes a reader for one status bit. The bit is captured by value because the reader outlives
  // this call. Without a status there is no sample, which keeps "not known" apart from 0.
  auto flag = [](uint16_t bit) {
    return [bit](const Register&, const RegisterState& s) -> Value {
      if (!s.status) return std::nullopt;
      return (s.status->device.flags & bit) != 0 ? 1 : 0;
    };
  };
  // Makes a reader for one of the store's two sizes; a failed query drops the sample and its error
  // text, and the rest of the scrape goes on.
  auto stateSize = [](bool bytes) {
    return [bytes](const Register& r, const RegisterState&) -> Value {
      StoreSize size;
      std::string error;
      if (!r.store->size(&size, &error)) return std::nullopt;
      return static_cast<double>(bytes ? size.bytes : size.requests);
    };
  };
  struct Gauge {
    const char* name;
    const char* help;
    Reader read;
  };
  const Gauge gauges[] = {
      {"fiscal_bridge_line_up", "1 when the register's last exchange was answered, else 0.",
       [](const Register&, const RegisterState& s) -> Value {
         return s.line == RegisterState::Line::kUp ? 1 : 0;
       }},
      {"fiscal_bridge_last_answer_code", "The code of the register's last answer.",
       [](const Register&, const RegisterState& s) -> Value {
         // No answer yet means no sample, as a 0 would read as a real code.
         if (!s.lastCode) return std::nullopt;
         return *s.lastCode;
       }},
      {"fiscal_bridge_printer_not_answering",
       "1 when the last status read found the printer silent.", flag(host::kPrinterSilent)},
      {"fiscal_bridge_paper_low", "1 when the last status read found the paper near its end.",
       flag(host::kPaperLow)},
      {"fiscal_bridge_paper_out", "1 when the last status read found the paper out.",
       flag(host::kPaperOut)},
      {"fiscal_bridge_archive_free_documents",
       "The archive's free capacity in documents, at the last status read.",
       [](const Register&, const RegisterState& s) -> Value {
         if (!s.status) return std::nullopt;
         return s.status->device.freeCapacity;
       }},
      {"fiscal_bridge_status_read_timestamp_seconds", "When the status was last read.",
       [](const Register&, const RegisterState& s) -> Value {
         if (!s.status) return std::nullopt;
         return static_cast<double>(s.statusTime);
       }},
      {"fiscal_bridge_documents_today", "Documents this bridge made since local midnight.",
       [today](const Register& r, const RegisterState&) -> Value {
         int64_t n = 0;
         std::string error;
         if (!r.store->documentsSince(today, &n, &error)) return std::nullopt;
         return static_cast<double>(n);
       }},
      {"fiscal_bridge_state_requests", "Requests the state file holds.", stateSize(false)},
      {"fiscal_bridge_state_bytes", "The state file's size, its write-ahead log included.",
       stateSize(true)},
  };
  // One state per register, at the same index as in registers, so that gauges drawn from the state
  // agree with each other within a scrape.
  std::vector<RegisterState> states;
  for (const auto& r : registers) states.push_back(r->bridge->state());
  // One family at a time, as the format wants it.
  for (const Gauge& g : gauges) {
    family(out, g.name, "gauge", g.help);
    for (size_t i = 0; i < registers.size(); ++i) {
      if (Value v = g.read(*registers[i], states[i])) {
        // Printed as a whole number: the stream's default six digits would turn a timestamp such
        // as 1766012345 into 1.76601e+09.
        out << g.name << "{register=" << quoted(registers[i]->name) << "} "
            << static_cast<long long>(*v) << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace fr::bridge
