// The SQLite store: one file, prepared statements, one transaction per batch.
#include <sqlite3.h>

#include "vx/db/store.h"

namespace vx::db {
namespace {
// How long a write waits for another program's lock on the file before the
// batch fails (and is collected again by the next run).
constexpr int kBusyMilliseconds = 5000;

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class SqliteStore final : public Store {
 public:
  // sqlite3_open_v2 may hand back a handle even when it fails, so db_ takes it before fail() runs.
  // fail() then reads its message, and the handle is closed.
  explicit SqliteStore(const std::string& path) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) fail(path);
    // Waits up to kBusyMilliseconds for another connection's lock before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_.get(), kBusyMilliseconds);
  }

  void begin() override { execute("BEGIN"); }
  void commit() override { execute("COMMIT"); }
  void rollback() noexcept override {
    // Autocommit off means a transaction is open; only then is ROLLBACK sent, and its result is
    // ignored to stay noexcept.
    if (!sqlite3_get_autocommit(db_.get())) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }

  void putTerminal(const TerminalRow& t) override {
    // The statement is compiled on first use into terminal_ and reused after that.
    auto& s = prepared(terminal_,
                       "INSERT INTO terminals (serial_number, name, firmware, last_collected) VALUES (?1, ?2, ?3, ?4) "
                       "ON CONFLICT (serial_number) DO UPDATE SET name = excluded.name, firmware = excluded.firmware, "
                       "last_collected = excluded.last_collected");
    bind(s, 1, t.serial);
    bind(s, 2, t.name);
    bind(s, 3, t.firmware);
    bind(s, 4, t.collected);
    step(s);
  }

  void putUser(const std::string& terminal, const UserRow& u) override {
    auto& s = prepared(user_,
                       "INSERT INTO users (terminal, number, user_id, name, privilege, enabled) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (terminal, number) DO UPDATE SET "
                       "user_id = excluded.user_id, name = excluded.name, privilege = excluded.privilege, "
                       "enabled = excluded.enabled");
    bind(s, 1, terminal);
    bind(s, 2, u.number);
    bind(s, 3, u.userId);
    bind(s, 4, u.name);
    // Integers are bound as SQLite integers, not as text.
    sqlite3_bind_int(s.get(), 5, u.privilege);
    sqlite3_bind_int(s.get(), 6, u.enabled ? 1 : 0);
    step(s);
  }

  bool putAttendance(const std::string& terminal, const AttendanceRow& r) override {
    auto& s = prepared(attendance_,
                       "INSERT INTO attendance (terminal, user_id, number, time, verify_mode, state, work_code) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT DO NOTHING");
    bind(s, 1, terminal);
    bind(s, 2, r.userId);
    bind(s, 3, r.number);
    bind(s, 4, r.time);
    sqlite3_bind_int(s.get(), 5, r.verifyMode);
    sqlite3_bind_int(s.get(), 6, r.state);
    sqlite3_bind_int64(s.get(), 7, r.workCode);
    step(s);
    // sqlite3_changes is 0 when ON CONFLICT DO NOTHING skipped a stored record, so the result is
    // false.
    return sqlite3_changes(db_.get()) > 0;
  }

  void putRun(const RunRow& r) override {
    auto& s = prepared(run_,
                       "INSERT INTO runs (terminal, name, started, finished, downloaded, new_records, device_count, "
                       "outcome) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    bind(s, 1, r.terminal);
    bind(s, 2, r.name);
    bind(s, 3, r.started);
    bind(s, 4, r.finished);
    sqlite3_bind_int64(s.get(), 5, r.downloaded);
    sqlite3_bind_int64(s.get(), 6, r.stored);
    // A missing device count is stored as NULL.
    if (r.deviceCount) {
      sqlite3_bind_int64(s.get(), 7, *r.deviceCount);
    } else {
      sqlite3_bind_null(s.get(), 7);
    }
    bind(s, 8, r.outcome);
    step(s);
  }

  std::int64_t countAttendance(const std::string& terminal) override {
    auto& s = prepared(count_, "SELECT count(*) FROM attendance WHERE terminal = ?1");
    bind(s, 1, terminal);
    return stepForNumber(s);
  }

  int version() override {
    auto& s = prepared(version_, "SELECT coalesce(max(version), 0) FROM schema_version");
    // coalesce makes an empty schema_version read as 0.
    return static_cast<int>(stepForNumber(s));
  }

 protected:
  void execute(const std::string& sql) override {
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
  }
  // A write lock from the start: a second collector waits for the first's migration.
  void beginExclusive() override { execute("BEGIN IMMEDIATE"); }

 private:
  // `where` prefixes the message, e.g. a path "/x.db" gives "/x.db: " followed by SQLite's text;
  // an empty `where` adds no prefix.
  [[noreturn]] void fail(const std::string& where) const {
    throw StoreError((where.empty() ? std::string() : where + ": ") +
                     (db_ ? sqlite3_errmsg(db_.get()) : "cannot open the database"));
  }
  Statement& prepared(Statement& s, const char* sql) {
    if (!s) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) fail("");
      s.reset(raw);
    }
    // Reset and clear bindings so that no earlier call's values or unfinished step carry into this
    // one.
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    return s;
  }
  void bind(Statement& s, int i, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the text. The explicit length keeps any zero bytes inside
    // the string.
    if (sqlite3_bind_text(s.get(), i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      fail("");
  }
  void step(Statement& s) {
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail("");
    // Reset after the step so the statement holds no result between calls.
    sqlite3_reset(s.get());
  }
  std::int64_t stepForNumber(Statement& s) {
    // Needs a row; the count and max aggregates used here always produce one.
    if (sqlite3_step(s.get()) != SQLITE_ROW) fail("");
    const std::int64_t n = sqlite3_column_int64(s.get(), 0);
    sqlite3_reset(s.get());
    return n;
  }

  struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  // Declared first: closed after the statements are finalized.
  std::unique_ptr<sqlite3, DbCloser> db_;
  // Each is null until its first use, then holds the compiled statement.
  Statement terminal_, user_, attendance_, run_, count_, version_;
};
}  // namespace

// An open failure throws StoreError from the constructor.
std::unique_ptr<Store> openSqlite(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace vx::db
