// A build without database drivers (the Windows build: SQLite and PostgreSQL
// come from the system's packages elsewhere): vx collect is there and says
// why it cannot store anything.
#include "vx/db/store.h"

namespace vx::db {
namespace {
[[noreturn]] void noDrivers() {
  throw StoreError("this build of vx has no database drivers (SQLite, PostgreSQL); vx collect needs the Linux build");
}
}  // namespace

std::unique_ptr<Store> openSqlite(const std::string&) { noDrivers(); }

std::unique_ptr<Store> openPostgres(const std::string&) { noDrivers(); }

}  // namespace vx::db
