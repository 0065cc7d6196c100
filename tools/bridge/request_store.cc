#include "tools/bridge/request_store.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <ctime>

namespace fr::bridge {
namespace {

// The primary key makes a second insert of the same key fail. The defaults of http_status and
// response let begin leave them out, and finished stays NULL until finish runs. A table that
// already exists is left as it is, so a column added here does not reach older files.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS requests ("
    " key TEXT PRIMARY KEY,"
    " digest TEXT NOT NULL,"
    " state INTEGER NOT NULL,"
    " first_id INTEGER NOT NULL,"
    " close_id INTEGER NOT NULL,"
    " close_command INTEGER NOT NULL,"
    " last_doc_before INTEGER NOT NULL,"
    " http_status INTEGER NOT NULL DEFAULT 0,"
    " response TEXT NOT NULL DEFAULT '',"
    " started INTEGER NOT NULL,"
    " finished INTEGER)";

// For the retention's sweep and the count of today's documents.
constexpr const char* kFinishedIndex =
    "CREATE INDEX IF NOT EXISTS requests_finished ON requests (finished)";

constexpr const char* kColumns =
    "SELECT key, digest, state, first_id, close_id, last_doc_before, http_status, response, "
    "close_command, started, coalesce(finished, 0) "
    "FROM requests ";

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // A failed prepare leaves ok_ false; the binds and done() then do nothing and report failure.
  Statement(sqlite3* db, const char* sql) {
    ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK;
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return ok_; }
  sqlite3_stmt* get() { return s_; }
  void text(int i, const std::string& v) {
    // The explicit length keeps zero bytes inside the text, and SQLITE_TRANSIENT makes SQLite take
    // its own copy, so v need not outlive the call. Placeholders count from 1.
    ok_ = ok_ && sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK;
  }
  void number(int i, int64_t v) { ok_ = ok_ && sqlite3_bind_int64(s_, i, v) == SQLITE_OK; }
  // Runs a statement that returns no rows.
  bool done() { return ok_ && sqlite3_step(s_) == SQLITE_DONE; }

 private:
  sqlite3_stmt* s_ = nullptr;
  // Once false it stays false, so a caller can bind everything and test once at the end.
  bool ok_ = false;
};

// Columns count from 0, unlike placeholders. NULL becomes an empty string, and the text is fetched
// before its byte count because fetching may convert the value.
std::string columnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t == nullptr ? std::string()
                      : std::string(reinterpret_cast<const char*>(t),
                                    static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

// The result is false in every case, so callers can write "done or failed" as one expression.
bool failed(sqlite3* db, const std::string& what, std::string* error) {
  *error = what + ": " + sqlite3_errmsg(db);
  return false;
}

}  // namespace

std::unique_ptr<RequestStore> RequestStore::open(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = "cannot open the state file " + path + ": " +
             (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<RequestStore> store(new RequestStore(db, path));
  // The exclusive lock is taken by the first write below and kept while the
  // connection lives.
  if (!store->exec("PRAGMA locking_mode=EXCLUSIVE", error) ||
      !store->exec("PRAGMA journal_mode=WAL", error) ||
      !store->exec("PRAGMA synchronous=FULL", error) || !store->exec(kSchema, error) ||
      !store->exec(kFinishedIndex, error)) {
    if (sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED) {
      *error = "the state file " + path + " is in use by another bridge";
    } else {
      *error = "state file " + path + ": " + *error;
    }
    return nullptr;
  }
  return store;
}

RequestStore::~RequestStore() {
  sqlite3_close(db_);
}

bool RequestStore::exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message != nullptr ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool RequestStore::select(const char* sql, const std::string* key,
                          std::optional<StoredRequest>* out, std::string* error) {
  Statement s(db_, sql);
  if (key != nullptr) s.text(1, *key);
  if (!s.ok()) return failed(db_, "reading the state", error);
  int rc = sqlite3_step(s.get());
  out->reset();
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return failed(db_, "reading the state", error);
  StoredRequest r;
  r.key = columnText(s.get(), 0);
  r.digest = columnText(s.get(), 1);
  r.state = sqlite3_column_int(s.get(), 2) == 1 ? StoredRequest::State::kDone
                                                : StoredRequest::State::kPending;
  r.firstId = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 3));
  r.closeId = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 4));
  r.lastDocBefore = static_cast<uint32_t>(sqlite3_column_int64(s.get(), 5));
  r.httpStatus = sqlite3_column_int(s.get(), 6);
  r.response = columnText(s.get(), 7);
  r.closeCommand = static_cast<uint8_t>(sqlite3_column_int(s.get(), 8));
  r.started = sqlite3_column_int64(s.get(), 9);
  r.finished = sqlite3_column_int64(s.get(), 10);
  *out = std::move(r);
  return true;
}

bool RequestStore::find(const std::string& key, std::optional<StoredRequest>* out,
                        std::string* error) {
  // The temporary string lives until select returns, so its c_str() stays valid throughout.
  return select((std::string(kColumns) + "WHERE key = ?1").c_str(), &key, out, error);
}

bool RequestStore::pending(std::optional<StoredRequest>* out, std::string* error) {
  return select((std::string(kColumns) + "WHERE state = 0 LIMIT 1").c_str(), nullptr, out, error);
}

// The state is written as 0 whatever r.state says, and r.httpStatus and r.response are not stored.
bool RequestStore::begin(const StoredRequest& r, std::string* error) {
  Statement s(db_,
              "INSERT INTO requests (key, digest, state, first_id, close_id, close_command, "
              "last_doc_before, started) VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, ?7)");
  s.text(1, r.key);
  s.text(2, r.digest);
  s.number(3, r.firstId);
  s.number(4, r.closeId);
  s.number(5, r.closeCommand);
  s.number(6, r.lastDocBefore);
  s.number(7, static_cast<int64_t>(std::time(nullptr)));
  return s.done() || failed(db_, "recording the request", error);
}

bool RequestStore::finish(const std::string& key, int httpStatus, const std::string& response,
                          Durability durability, std::string* error) {
  bool synced = durability == Durability::kSynced;
  // In WAL mode NORMAL commits without a sync. If the switch fails, the outcome is not written at
  // all.
  if (!synced && !exec("PRAGMA synchronous=NORMAL", error)) return false;
  Statement s(db_,
              "UPDATE requests SET state = 1, http_status = ?2, response = ?3, finished = ?4 "
              "WHERE key = ?1");
  s.text(1, key);
  s.number(2, httpStatus);
  s.text(3, response);
  s.number(4, static_cast<int64_t>(std::time(nullptr)));
  // The result is held back so that FULL is restored even when the update failed; otherwise the
  // next pending row would be committed without a sync.
  bool done = s.done() || failed(db_, "recording the outcome", error);
  // Every later commit syncs again, and with it this one.
  if (!synced && !exec("PRAGMA synchronous=FULL", error)) return false;
  return done;
}

bool RequestStore::forget(const std::string& key, std::string* error) {
  // The state condition keeps a finished row, and the answer it replays, from being deleted. No
  // matching row still returns true.
  Statement s(db_, "DELETE FROM requests WHERE key = ?1 AND state = 0");
  s.text(1, key);
  return s.done() || failed(db_, "dropping the unfinished request", error);
}

bool RequestStore::dropFinishedBefore(int64_t before, int64_t* dropped, std::string* error) {
  Statement s(db_, "DELETE FROM requests WHERE state = 1 AND finished < ?1");
  s.number(1, before);
  if (!s.done()) return failed(db_, "dropping old requests", error);
  *dropped = sqlite3_changes(db_);
  return true;
}

bool RequestStore::documentsSince(int64_t since, int64_t* count, std::string* error) {
  Statement s(db_, "SELECT count(*) FROM requests WHERE http_status = 201 AND finished >= ?1");
  s.number(1, since);
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return failed(db_, "counting", error);
  *count = sqlite3_column_int64(s.get(), 0);
  return true;
}

bool RequestStore::size(StoreSize* out, std::string* error) {
  Statement s(db_, "SELECT count(*) FROM requests");
  if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return failed(db_, "counting", error);
  out->requests = sqlite3_column_int64(s.get(), 0);
  out->bytes = 0;
  for (const std::string& file : {path_, path_ + "-wal"}) {
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) out->bytes += st.st_size;
  }
  return true;
}

}  // namespace fr::bridge
