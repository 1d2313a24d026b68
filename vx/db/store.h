#pragma once
// Where `vx collect` keeps what it downloads: the terminals, their users,
// their attendance records and a line per collection. SQLite (a file) and
// PostgreSQL hold the same schema; both are reached through this interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::db {

// A database call failed: the library's own message.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TerminalRow {
  std::string serial;  // the terminal's serial number: the key of its rows
  std::string name;    // in the fleet file
  std::string firmware;
  std::string collected;  // "YYYY-MM-DD HH:MM:SS", this computer's local time
};

struct UserRow {
  std::string number;  // the terminal's internal number
  std::string userId;  // the PIN2 of a numeric terminal, the user ID text of a string-ID one
  std::string name;    // UTF-8
  int privilege = 0;
  bool enabled = true;
};

// One attendance record; unique on the terminal and all five fields.
struct AttendanceRow {
  std::string userId;  // as `vx logs` prints it
  std::string number;  // the internal number, where known; not part of the key
  std::string time;    // "YYYY-MM-DD HH:MM:SS"
  int verifyMode = 0;
  int state = 0;
  std::int64_t workCode = 0;
};

struct RunRow {
  std::string terminal;  // serial number; empty when the terminal was not reached
  std::string name;
  std::string started, finished;
  std::int64_t downloaded = 0;
  std::int64_t stored = 0;  // new rows
  std::optional<std::int64_t> deviceCount;
  std::string outcome;
};

// One open database connection. Not for several threads at once. Every
// call throws StoreError on failure; after a failed call inside a
// transaction the caller rolls back.
class Store {
 public:
  virtual ~Store() = default;
  // Brings the schema up to the newest version (each step in its own
  // transaction, under a lock so that several collectors may start at once).
  void migrate();
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;

  virtual void putTerminal(const TerminalRow& t) = 0;
  virtual void putUser(const std::string& terminal, const UserRow& u) = 0;
  // True when the record was new.
  virtual bool putAttendance(const std::string& terminal, const AttendanceRow& r) = 0;
  // Many records at once; the number that were new.
  virtual std::size_t putAttendance(const std::string& terminal, const std::vector<AttendanceRow>& rows);
  virtual void putRun(const RunRow& r) = 0;
  virtual std::int64_t countAttendance(const std::string& terminal) = 0;
  // The schema version the database holds (0: none yet).
  virtual int version() = 0;

 protected:
  // Runs SQL without parameters or results (schema steps).
  virtual void execute(const std::string& sql) = 0;
  // Begins a transaction that no other collector's migration runs beside.
  virtual void beginExclusive() = 0;
};

// "postgresql://..." or "postgres://..." (also a libpq key=value string
// starting with "postgresql:"): PostgreSQL; anything else: a SQLite file.
std::unique_ptr<Store> openStore(const std::string& location);
bool isPostgres(const std::string& location);

std::unique_ptr<Store> openSqlite(const std::string& path);
std::unique_ptr<Store> openPostgres(const std::string& conninfo);

}  // namespace vx::db
