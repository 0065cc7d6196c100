// The register behind the HTTP service: one conversation on the line at a
// time, and every document request made exactly once.
//
// A document request is recorded as pending (key, body digest, the ids its
// commands will carry, the last document number before it) before its first
// byte is sent, and as done with its answer after the close was answered. A
// retry with the key gets the recorded answer. A request left pending (the
// bridge was killed, the line failed, the register stopped answering) is
// settled before the line carries anything else: the register's last answer
// (0x05) is the close's when the close was executed; otherwise the open
// document is cancelled and the last document number tells whether the
// document was made after all. What was made is recorded as done; what was
// not is forgotten, so that the retry runs the request anew. So each key
// makes one document or none.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tools/bridge/body_input.h"
#include "tools/bridge/register_line.h"
#include "tools/bridge/request_plans.h"
#include "tools/bridge/request_store.h"
#include "tools/bridge/turn_queue.h"
#include "tools/host/answers.h"
#include "tools/host/host_client.h"

namespace fr::bridge {

// What the HTTP side sends back.
struct Reply {
  int status = 200;
  Json body;
  // The recorded answer of an earlier request with the same key.
  bool replayed = false;
};

struct BridgeOptions {
  host::Login login;
  host::ClientOptions client;
  // How long the line must stay quiet before an unfinished request is
  // settled: a frame the bridge cut short by dying is dropped by the
  // register after 500 ms without a further byte, and nothing sent before
  // then may join it.
  int settlePauseMs = 600;
  // How long a finished request's key and answer are kept.
  int keepDays = 30;
};

// What the bridge last saw of its register, without asking it: for the
// health check, the register list and the metrics.
struct RegisterState {
  enum class Line { kUnknown, kUp, kDown };
  Line line = Line::kUnknown;
  std::string lineError;  // why it is down
  // The last answer: its command and code.
  std::optional<uint8_t> lastCommand;
  std::optional<uint8_t> lastCode;
  // The last status read (48), and when.
  std::optional<host::ExtendedStatus> status;
  Json statusFields;  // as GET /status gives them
  int64_t statusTime = 0;
};

class Bridge {
 public:
  Bridge(RegisterLine& line, RequestStore& store, BridgeOptions options);

  // A request that makes a document. route names it in the digest, so that
  // a key reused on another route counts as another body.
  Reply document(const std::string& route, const std::string& key, const Json& body,
                 const DocumentPlan& plan);

  // Reads and prints that make no document: the fields of every answer in
  // one object.
  Reply query(const QueryPlan& plan);

  // Settles a request an earlier run left pending, if the line is there,
  // and drops the keys past their keeping; for the start, so that the
  // register is in a known state early.
  void settleAtStart();

  // The recorded outcome of the request under key; one left pending is
  // settled first. 404 for a key the state does not hold.
  Reply outcome(const std::string& key);

  RegisterState state() const;
  RequestStore& store() { return store_; }

 private:
  enum class Settled { kNothingPending, kMade, kNotMade, kLineDown, kStateFault };

  // The parts of a turn; each runs with the turn held.
  // Settles the pending request, if any; *reply is the outcome when it was
  // made, or the failure; *settledKey names the request settled.
  Settled settlePending(Reply* reply, std::string* settledKey);
  Settled settle(const StoredRequest& pending, Reply* reply, host::CallResult* failed);
  Reply run(const std::string& key, const std::string& digest, const DocumentPlan& plan);
  host::CallResult call(uint32_t id, uint8_t command, std::string_view payload);
  host::CallResult lastAnswer();
  // Keeps what a status answer tells: the last document number, the
  // printer's state, the status for the health check; its fields.
  Json noteStatus(const host::ExtendedStatus& status, const host::Answer& answer);
  // Reads the status (48) and with it the last document number.
  bool readStatus(host::ExtendedStatus* status, Json* fields, std::string* error);
  // Cancels the open document, if any; false when no answer came.
  bool cancelOpen(uint32_t id);
  Reply lineDown(const host::CallResult& failed);
  Reply stateFault(const std::string& error);
  // Reads the printer (192) when the last printer answer was an error: the
  // register answers document opens from its printer flags, which only a
  // read of the printer clears. False when the line failed.
  bool readPrinterAfterFault(host::CallResult* failed);
  // Drops the finished requests past their keeping, at most once an hour.
  void dropOldRequests();
  void noteAnswer(uint8_t command, const host::CallResult& r);

  RegisterLine& line_;
  RequestStore& store_;
  BridgeOptions options_;
  TurnQueue turns_;
  // The register's last document number as far as this bridge knows it; it
  // is the only host on the line, so only its own closes change it.
  std::optional<uint32_t> lastDocNumber_;
  // The last printer answer was 53 or 54.
  bool printerFault_ = false;
  int64_t lastDropTime_ = 0;
  mutable std::mutex stateMutex_;
  RegisterState state_;
};

// The digest of a request: SHA-256 of the route and the body in one form
// (the body's fields sorted, without white space), in hexadecimal.
std::string requestDigest(const std::string& route, const Json& body);

// A random first transaction id for a request of count commands, so that
// the ids of one request never wrap and are unlikely to meet an earlier
// request's.
uint32_t firstIdFor(size_t count);

}  // namespace fr::bridge
