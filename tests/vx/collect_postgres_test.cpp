// `vx collect` into a real PostgreSQL: a throwaway cluster in a temporary
// folder (Unix socket only), two collector processes on overlapping shards.
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glob.h>

#include "vx_fixture.h"

extern char** environ;

namespace {
using namespace vxtest;

// Starts a program with its output appended to `log`; finish() waits for its exit code.
pid_t spawn(std::vector<std::string> args, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}
int finish(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A free port number: it names the server's socket file.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

std::string serverBinaries() {
  glob_t found{};
  std::string dir;
  if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    dir = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  globfree(&found);
  return dir;
}

// A PostgreSQL cluster of its own, started as the postgres user when the
// tests run as root (the server refuses to run as root), removed at the end.
class CollectPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = serverBinaries();
    if (bin_.empty()) GTEST_SKIP() << "PostgreSQL server binaries (Debian package postgresql) are not installed";
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (pw == nullptr) GTEST_SKIP() << "no postgres user to run the server as";
      ASSERT_EQ(chown(dir_.path.c_str(), pw->pw_uid, pw->pw_gid), 0);
      asUser_ = {"runuser", "-u", "postgres", "--"};
    }
    port_ = freePort();
    ASSERT_EQ(server({bin_ + "/initdb", "-D", data(), "-A", "trust", "-U", "postgres", "--no-sync"}), 0)
        << readText(log());
    ASSERT_EQ(
        server({bin_ + "/pg_ctl", "-D", data(), "-w", "-l", (dir_.path / "server.log").string(), "-o",
                "-k " + dir_.path.string() + " -c listen_addresses= -p " + std::to_string(port_) + " -c fsync=off",
                "start"}),
        0)
        << readText(log());
    running_ = true;
  }
  void TearDown() override { stop(); }

  void stop() {
    if (running_) server({bin_ + "/pg_ctl", "-D", data(), "-m", "immediate", "-w", "stop"});
    running_ = false;
  }
  std::string uri() const {
    return "postgresql:///postgres?host=" + dir_.path.string() + "&port=" + std::to_string(port_) + "&user=postgres";
  }
  // The first value a query answers.
  std::string scalar(const std::string& sql) {
    PGconn* c = PQconnectdb(uri().c_str());
    std::string value;
    if (PQstatus(c) == CONNECTION_OK) {
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
      PQclear(r);
    }
    PQfinish(c);
    return value;
  }
  fs::path log() const { return dir_.path / "commands.log"; }
  TempDir dir_;

 private:
  std::string data() const { return (dir_.path / "data").string(); }
  int server(std::vector<std::string> args) {
    args.insert(args.begin(), asUser_.begin(), asUser_.end());
    return finish(spawn(args, log()));
  }
  std::string bin_;
  std::vector<std::string> asUser_;
  int port_ = 0;
  bool running_ = false;
};

TEST_F(CollectPostgres, TwoCollectorsOnOverlappingShardsStoreEachRecordOnce) {
  std::vector<std::unique_ptr<vxsim::Simulator>> sims;
  std::string fleet = "name,host,port,key\n";
  for (int i = 0; i < 4; ++i) {
    sims.push_back(std::make_unique<vxsim::Simulator>());
    sims.back()->setTerminal(
        vxsim::makeTerminal({.seed = static_cast<std::uint32_t>(40 + i), .users = 10, .attendance = 200}));
    sims.back()->setCountersFollowData(true);
    sims.back()->setOption("~SerialNumber", "PG" + std::to_string(i));
    fleet += "t" + std::to_string(i) + ",127.0.0.1," + std::to_string(sims.back()->port()) + ",0\n";
  }
  const fs::path file = dir_.path / "fleet.csv";
  std::ofstream(file) << fleet;
  // Both start at once: the schema is made once, the overlap stored once.
  const pid_t all = spawn({VX_PROGRAM, "collect", "--fleet", file.string(), "--db", uri(), "--shard", "1/1"}, log());
  const pid_t half = spawn({VX_PROGRAM, "collect", "--fleet", file.string(), "--db", uri(), "--shard", "2/2"}, log());
  EXPECT_EQ(finish(all), 0) << readText(log());
  EXPECT_EQ(finish(half), 0) << readText(log());
  EXPECT_EQ(scalar("SELECT count(*) FROM attendance"), "800");
  EXPECT_EQ(scalar("SELECT count(DISTINCT terminal) FROM attendance"), "4");
  EXPECT_EQ(scalar("SELECT max(version) FROM schema_version"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE terminal = 'PG2'"), "10");

  // A server that went away: the collection fails and nothing is cleared.
  stop();
  const Outcome o = runVx({"collect", "--fleet", file.string(), "--db", uri(), "--clear-after"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind("vx: PostgreSQL: ", 0), 0u) << o.err;
  for (const auto& sim : sims) EXPECT_EQ(sim->terminal().attendance.size(), 200u);
}
}  // namespace
