// vx demo: the whole road on one machine. A simulated terminal holding the
// sample company runs in this process; the tool connects to it over loopback
// UDP like to any terminal and writes the attendance log, the users, the
// three HTML reports and the totals and exceptions as CSV into a folder.
#include <iomanip>
#include <ostream>

#include "sim/model_report.h"
#include "vx/commands.h"
#include "vx/sim.h"

namespace vx {
namespace fs = std::filesystem;

int demoCommand(const DemoOptions& options, Io& io) {
  std::error_code ec;
  const fs::path dir = fs::absolute(options.dir.empty() ? fs::path("vx-demo") : fs::path(options.dir), ec);
  fs::create_directories(dir, ec);
  if (ec) {
    io.err << "vx: " << dir.string() << ": cannot be created: " << ec.message() << "\n";
    return kFailed;
  }
  const vxsim::SampleCompany company = vxsim::buildSampleCompany();
  const auto terminal = startSampleCompany(0, company);
  const std::size_t punches = company.attLog.size() / 40;

  Target target;
  target.host = "127.0.0.1";
  target.port = terminal->port();
  io.out << "vx demo: simulated terminal with the sample company (" << company.people.size() << " people, "
         << punches << " punches) on " << target.where() << "\n"
         << std::flush;

  LogsOptions logs;
  logs.target = target;
  logs.output = (dir / "logs.csv").string();
  const LogsResult logged = downloadLogs(logs, io);
  if (!logged.ok) return kFailed;
  UsersOptions users;
  users.target = target;
  users.output = (dir / "users.csv").string();
  const UsersResult exported = exportUsers(users, io);
  if (!exported.ok) return kFailed;
  ReportOptions report;
  report.target = target;
  report.dir = dir.string();
  report.from = Stamp{company.year, company.month, 1, 0, 0, 0}.text();
  report.to = Stamp{company.year, company.month, company.days, 23, 59, 59}.text();
  report.keepData = false;
  report.csv = true;
  const ReportResult reported = writeReports(report, io);
  if (!reported.ok) return kFailed;

  auto line = [&](const std::string& path, const std::string& what) {
    io.out << "  " << std::left << std::setw(static_cast<int>(dir.string().size()) + 18) << path << what << "\n";
  };
  io.out << "written to " << dir.string() << ":\n";
  std::string counted = std::to_string(logged.downloaded) + " attendance records";
  if (logged.deviceCount) counted += " (the terminal counts " + std::to_string(*logged.deviceCount) + ")";
  line(logs.output, counted);
  line(users.output, std::to_string(exported.users) + " users");
  for (const std::string& page : reported.pages) {
    const std::string name = fs::path(page).filename().string();
    line(page, name.ends_with(".csv") ? "report for payroll (UTF-8 CSV)" : "report (HTML in GB2312, Chinese labels)");
  }
  io.out << "period " << reported.from.text() << " to " << reported.to.text() << "\n"
         << "The HTML pages need a font with Chinese characters (Debian: fonts-noto-cjk).\n"
         << std::flush;
  return kOk;
}

}  // namespace vx
