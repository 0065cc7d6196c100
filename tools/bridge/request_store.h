// The bridge's own state: for every request that makes a document, its
// idempotency key, the digest of its body and its outcome, in SQLite.
//
// A request is written as pending before its first byte goes to the
// register, and as done with its answer once the register answered. Each
// write is a committed transaction in WAL mode: once the call returns, the
// row survives a kill of the process (the commit is in the file, not in this
// process's memory). Against a power cut of the machine the pending row is
// synced at its commit (a pending row lost that way could let a retry make a
// second document); so is every other write but the answer of a document
// made, which the register restores when it is lost (its last answer, 0x05,
// or its last document number): that one is left for the next synced commit,
// which saves a sync per document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace fr::bridge {

struct StoredRequest {
  enum class State { kPending = 0, kDone = 1 };
  std::string key;
  std::string digest;
  State state = State::kPending;
  // The transaction ids its commands carry: firstId for the first, closeId
  // for the close that makes the document.
  uint32_t firstId = 0;
  uint32_t closeId = 0;
  // The command of that close, to read its answer.
  uint8_t closeCommand = 0;
  // The register's last document number before the request.
  uint32_t lastDocBefore = 0;
  // When done: the answer given, replayed for a retry.
  int httpStatus = 0;
  std::string response;
  // Seconds since 1970-01-01: recorded as pending, and as done (0 before).
  int64_t started = 0;
  int64_t finished = 0;
};

// How much the state holds.
struct StoreSize {
  int64_t requests = 0;
  int64_t bytes = 0;  // the file and its write-ahead log
};

class RequestStore {
 public:
  // Opens or creates the file, and holds it for this process alone: a second
  // bridge on the same state would talk to the same register behind this
  // one's back. nullptr with *error when that fails.
  static std::unique_ptr<RequestStore> open(const std::string& path, std::string* error);
  ~RequestStore();
  RequestStore(const RequestStore&) = delete;
  RequestStore& operator=(const RequestStore&) = delete;

  // The request under key. False with *error when the file cannot be read.
  bool find(const std::string& key, std::optional<StoredRequest>* out, std::string* error);
  // The one request left pending, if any.
  bool pending(std::optional<StoredRequest>* out, std::string* error);

  // Records a new request as pending.
  bool begin(const StoredRequest& request, std::string* error);
  // Records its outcome; synced unless the register can restore it.
  enum class Durability { kSynced, kRestorable };
  bool finish(const std::string& key, int httpStatus, const std::string& response,
              Durability durability, std::string* error);
  // Drops a pending request that made no document, so that a retry runs it.
  bool forget(const std::string& key, std::string* error);

  // Drops the finished requests recorded as done before `before` (seconds
  // since 1970-01-01); a retry with one of their keys runs anew. Pending
  // ones stay whatever their age. *dropped counts them.
  bool dropFinishedBefore(int64_t before, int64_t* dropped, std::string* error);
  // The documents made (answered 201) since `since`.
  bool documentsSince(int64_t since, int64_t* count, std::string* error);
  bool size(StoreSize* out, std::string* error);

 private:
  RequestStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool exec(const char* sql, std::string* error);
  bool select(const char* sql, const std::string* key, std::optional<StoredRequest>* out,
              std::string* error);

  // One connection, used from several threads: SQLite serializes the calls.
  sqlite3* db_;
  std::string path_;
};

}  // namespace fr::bridge
