// The schema and its migrations, shared by both databases: every step is
// plain SQL that SQLite and PostgreSQL read alike.
#include "vx/db/store.h"

#include <vector>

namespace vx::db {
namespace {
// Step n brings the schema from version n to n + 1. Steps are only ever
// appended: a database holding version n runs the steps after it.
const std::vector<std::vector<std::string>> kMigrations{
    {
        "CREATE TABLE terminals (serial_number TEXT PRIMARY KEY, name TEXT NOT NULL, firmware TEXT NOT NULL,"
        " last_collected TEXT)",
        "CREATE TABLE users (terminal TEXT NOT NULL, number TEXT NOT NULL, user_id TEXT NOT NULL,"
        " name TEXT NOT NULL, privilege INTEGER NOT NULL, enabled INTEGER NOT NULL, PRIMARY KEY (terminal, number))",
        "CREATE TABLE attendance (terminal TEXT NOT NULL, user_id TEXT NOT NULL, number TEXT NOT NULL,"
        " time TEXT NOT NULL, verify_mode INTEGER NOT NULL, state INTEGER NOT NULL, work_code BIGINT NOT NULL,"
        " UNIQUE (terminal, user_id, time, verify_mode, state, work_code))",
        "CREATE INDEX attendance_time ON attendance (time)",
        "CREATE TABLE runs (terminal TEXT NOT NULL, name TEXT NOT NULL, started TEXT NOT NULL,"
        " finished TEXT NOT NULL, downloaded BIGINT NOT NULL, new_records BIGINT NOT NULL, device_count BIGINT,"
        " outcome TEXT NOT NULL)",
    },
};
}  // namespace

void Store::migrate() {
  for (;;) {
    beginExclusive();
    try {
      execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      const int at = version();
      if (at >= static_cast<int>(kMigrations.size())) {
        rollback();
        return;
      }
      for (const std::string& sql : kMigrations[at]) execute(sql);
      execute("DELETE FROM schema_version");
      execute("INSERT INTO schema_version (version) VALUES (" + std::to_string(at + 1) + ")");
      commit();
    } catch (...) {
      rollback();
      throw;
    }
  }
}

std::size_t Store::putAttendance(const std::string& terminal, const std::vector<AttendanceRow>& rows) {
  std::size_t added = 0;
  for (const auto& row : rows) added += putAttendance(terminal, row) ? 1 : 0;
  return added;
}

bool isPostgres(const std::string& location) {
  return location.rfind("postgresql:", 0) == 0 || location.rfind("postgres:", 0) == 0;
}

std::unique_ptr<Store> openStore(const std::string& location) {
  auto store = isPostgres(location) ? openPostgres(location) : openSqlite(location);
  store->migrate();
  return store;
}

}  // namespace vx::db
