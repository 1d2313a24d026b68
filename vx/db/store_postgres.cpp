// The PostgreSQL store: libpq with statements prepared once per connection,
// parameters passed as text beside the SQL, one transaction per batch.
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "vx/db/store.h"

namespace vx::db {
namespace {
// Frees a PGresult with PQclear when its Result goes out of scope, including when fail() throws
// right after reading a bad status.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A key that every collector's migration locks, so that only one runs it.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7423001)";

// A statement's name on the connection, its SQL and its parameter count; run() sends exactly
// `parameters` values, so the count and the values given must agree.
struct Prepared {
  const char* name;
  const char* sql;
  int parameters;
};
const Prepared kTerminal{
    "put_terminal",
    "INSERT INTO terminals (serial_number, name, firmware, last_collected) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (serial_number) DO UPDATE SET name = excluded.name, firmware = excluded.firmware, "
    "last_collected = excluded.last_collected",
    4};
// Every parameter is sent as untyped text, so the SQL casts the integer columns itself
// ($5::integer, $6::integer).
const Prepared kUser{"put_user",
                     "INSERT INTO users (terminal, number, user_id, name, privilege, enabled) "
                     "VALUES ($1, $2, $3, $4, $5::integer, $6::integer) ON CONFLICT (terminal, number) DO UPDATE SET "
                     "user_id = excluded.user_id, name = excluded.name, privilege = excluded.privilege, "
                     "enabled = excluded.enabled",
                     6};
// A record already stored inserts nothing, so the command's tuple count reads "0" instead of "1";
// both putAttendance overloads count new records from that.
const Prepared kAttendance{"put_attendance",
                           "INSERT INTO attendance (terminal, user_id, number, time, verify_mode, state, work_code) "
                           "VALUES ($1, $2, $3, $4, $5::integer, $6::integer, $7::bigint) ON CONFLICT DO NOTHING",
                           7};
// $7 is device_count: putRun passes nullAt 6 (zero-based) to send it as NULL.
const Prepared kRun{
    "put_run",
    "INSERT INTO runs (terminal, name, started, finished, downloaded, new_records, device_count, outcome) "
    "VALUES ($1, $2, $3, $4, $5::bigint, $6::bigint, $7::bigint, $8)",
    8};
// Inserts sent before their answers are read: small enough that the answers
// fit the socket buffers while the inserts are still being written.
constexpr std::size_t kPipeline = 500;
const Prepared kCount{"count_attendance", "SELECT count(*) FROM attendance WHERE terminal = $1", 1};
const Prepared kVersion{"schema_version", "SELECT coalesce(max(version), 0) FROM schema_version", 0};

class PostgresStore final : public Store {
 public:
  // PQconnectdb can return a connection in a failed state, so fail() is called on either a null or
  // a bad status; fail() then reads the connection's own message.
  explicit PostgresStore(const std::string& conninfo) : pg_(PQconnectdb(conninfo.c_str())) {
    if (!pg_ || PQstatus(pg_.get()) != CONNECTION_OK) fail();
    execute("SET client_min_messages = warning");
  }

  void begin() override { execute("BEGIN"); }
  // Besides the status, the command tag must read "COMMIT", so a rolled-back transaction still
  // throws.
  void commit() override {
    Result r(PQexec(pg_.get(), "COMMIT"));
    // A COMMIT of a failed transaction answers "ROLLBACK" without an error.
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK || std::string(PQcmdStatus(r.get())) != "COMMIT") fail();
  }
  // Sends ROLLBACK only when a transaction is open or failed (not idle); the result is cleared
  // directly and errors are ignored, keeping this noexcept.
  void rollback() noexcept override {
    if (PQtransactionStatus(pg_.get()) != PQTRANS_IDLE) PQclear(PQexec(pg_.get(), "ROLLBACK"));
  }

  void putTerminal(const TerminalRow& t) override { run(kTerminal, {t.serial, t.name, t.firmware, t.collected}); }
  void putUser(const std::string& terminal, const UserRow& u) override {
    run(kUser, {terminal, u.number, u.userId, u.name, std::to_string(u.privilege), u.enabled ? "1" : "0"});
  }
  // Returns true only for a newly inserted record; a duplicate gives tuple count "0" and false.
  bool putAttendance(const std::string& terminal, const AttendanceRow& r) override {
    const Result res = run(kAttendance, {terminal, r.userId, r.number, r.time, std::to_string(r.verifyMode),
                                         std::to_string(r.state), std::to_string(r.workCode)});
    return std::string(PQcmdTuples(res.get())) == "1";
  }
  // The inserts go out in pipelines of kPipeline statements, each answered
  // as a whole: a round trip per pipeline instead of one per record.
  std::size_t putAttendance(const std::string& terminal, const std::vector<AttendanceRow>& rows) override {
    // Prepared here, before pipeline mode is entered, so that the synchronous PQprepare is not
    // issued inside the pipeline.
    prepare(kAttendance);
    std::size_t added = 0;
    // Each pass sends one pipeline. For example, 1200 rows give [0,500), [500,1000) and
    // [1000,1200).
    for (std::size_t from = 0; from < rows.size(); from += kPipeline) {
      const std::size_t to = std::min(rows.size(), from + kPipeline);
      if (PQenterPipelineMode(pg_.get()) != 1) fail();
      bool sent = true;
      // After the first failed send nothing more is sent, but the sync below is still issued so
      // that the answers end in a sync result.
      for (std::size_t i = from; i < to && sent; ++i) {
        const AttendanceRow& r = rows[i];
        const std::string verify = std::to_string(r.verifyMode), state = std::to_string(r.state),
                          workCode = std::to_string(r.workCode);
        const char* params[] = {terminal.c_str(), r.userId.c_str(), r.number.c_str(), r.time.c_str(),
                                verify.c_str(),   state.c_str(),    workCode.c_str()};
        sent = PQsendQueryPrepared(pg_.get(), kAttendance.name, 7, params, nullptr, nullptr, 0) == 1;
      }
      sent = PQpipelineSync(pg_.get()) == 1 && sent;
      // Every statement's result, each followed by a null, then the sync's.
      bool ok = sent;
      for (;;) {
        Result r(PQgetResult(pg_.get()));
        if (!r) {
          // A null result that arrives while the connection is still good only separates one
          // statement's results from the next.
          if (PQstatus(pg_.get()) != CONNECTION_BAD) continue;  // the end of one statement's results
          ok = false;
          break;
        }
        const auto status = PQresultStatus(r.get());
        // The sync's result comes last, so every statement's answer has been read at this point.
        if (status == PGRES_PIPELINE_SYNC) break;
        if (status == PGRES_COMMAND_OK) {
          added += std::string(PQcmdTuples(r.get())) == "1" ? 1 : 0;
        } else {
          ok = false;
          // After an error the remaining statements answer with aborted results until the sync, so
          // reading goes on; a broken connection sends no sync, so the loop stops.
          if (status == PGRES_FATAL_ERROR && PQstatus(pg_.get()) == CONNECTION_BAD) break;
        }
      }
      // Pipeline mode can be left only once all results are read. Any failed send or statement
      // throws here.
      if (PQexitPipelineMode(pg_.get()) != 1 || !ok) fail();
    }
    return added;
  }
  // nullAt is 6 without a device count, so $7 goes as NULL; with one it is -1 and nothing is NULL.
  void putRun(const RunRow& r) override {
    run(kRun,
        {r.terminal, r.name, r.started, r.finished, std::to_string(r.downloaded), std::to_string(r.stored),
         r.deviceCount ? std::to_string(*r.deviceCount) : std::string(), r.outcome},
        r.deviceCount ? -1 : 6);
  }
  std::int64_t countAttendance(const std::string& terminal) override {
    // count(*) always returns one row, whose text stoll reads.
    return std::stoll(PQgetvalue(run(kCount, {terminal}).get(), 0, 0));
  }
  // coalesce gives 0 when schema_version is empty.
  int version() override { return std::stoi(PQgetvalue(run(kVersion, {}).get(), 0, 0)); }

 protected:
  // Accepts a tuple result as well, so that the SELECT in kMigrationLock can run through here.
  void execute(const std::string& sql) override {
    Result r(PQexec(pg_.get(), sql.c_str()));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail();
  }
  // The advisory lock lasts until this transaction ends, so a second collector waits in the SELECT
  // until the first commits or rolls back.
  void beginExclusive() override {
    execute("BEGIN");
    execute(kMigrationLock);
  }

 private:
  [[noreturn]] void fail() const {
    std::string m = pg_ ? PQerrorMessage(pg_.get()) : "cannot open the database";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    throw StoreError(m.empty() ? "the database failed" : m);
  }
  // Runs a prepared statement (preparing it first on this connection); the
  // parameter at `nullAt` is passed as NULL.
  void prepare(const Prepared& p) {
    // prepared_ records the names already prepared on this connection, so each statement is
    // prepared once.
    if (prepared_.count(p.name)) return;
    Result r(PQprepare(pg_.get(), p.name, p.sql, p.parameters, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail();
    prepared_.insert(p.name);
  }
  Result run(const Prepared& p, const std::vector<std::string>& values, int nullAt = -1) {
    prepare(p);
    std::vector<const char*> params;
    for (std::size_t i = 0; i < values.size(); ++i)
      params.push_back(static_cast<int>(i) == nullAt ? nullptr : values[i].c_str());
    Result r(PQexecPrepared(pg_.get(), p.name, p.parameters, params.data(), nullptr, nullptr, 0));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail();
    return r;
  }

  struct Closer {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Closer> pg_;
  // Names from Prepared::name of the statements already prepared on pg_.
  std::set<std::string> prepared_;
};
}  // namespace

// A connection failure throws StoreError from the constructor; no null Store is returned.
std::unique_ptr<Store> openPostgres(const std::string& conninfo) { return std::make_unique<PostgresStore>(conninfo); }

}  // namespace vx::db
