// The built program: exit codes, the interrupt that ends `vx sim`, and no
// progress bar when the output is piped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "vx_fixture.h"

extern char** environ;

namespace {
using namespace vxtest;

// A running `vx` with its standard output and error on pipes (or standard
// output into a file), or another program given by its path.
class Program {
 public:
  explicit Program(std::vector<std::string> args, const char* stdoutFile = nullptr, const char* program = VX_PROGRAM) {
    args.insert(args.begin(), program);
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFile != nullptr) {
      posix_spawn_file_actions_addopen(&actions, 1, stdoutFile, O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }
  // Reads standard output until it holds a whole line (or the time is up).
  std::string firstLine(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stdout_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char b[256];
        const ssize_t n = read(out_, b, sizeof b);
        if (n <= 0) break;
        stdout_.append(b, static_cast<std::size_t>(n));
      }
    }
    return stdout_.substr(0, stdout_.find('\n'));
  }
  void signal(int s) { kill(pid_, s); }
  // Waits for the exit and collects the rest of both streams; the exit code.
  int finish() {
    drain(out_, stdout_);
    drain(err_, stderr_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& out() const { return stdout_; }
  const std::string& err() const { return stderr_; }

 private:
  static void drain(int fd, std::string& into) {
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0) into.append(b, static_cast<std::size_t>(n));
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string stdout_, stderr_;
};

TEST(Program, SimServesItsGeneratedTerminalUntilInterrupted) {
  Program sim({"sim", "--port", "0", "--users", "7", "--records", "50", "--data-seed", "3"});
  const std::string line = sim.firstLine(10000);
  const std::string prefix = "vx sim listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string port = line.substr(prefix.size());

  const auto model = vxsim::makeTerminal({.seed = 3, .users = 7, .attendance = 50, .operations = 5, .fingersPerUser = 1});
  const Outcome users = runVx({"users", "--host", "127.0.0.1", "--port", port, "--format", "json"});
  ASSERT_EQ(users.code, 0) << users.err;
  const auto rows = jsonRecords(users.out);
  ASSERT_EQ(rows.size(), model.users.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("number"), std::to_string(model.users[i].number));
    EXPECT_EQ(rows[i].at("name"), model.users[i].name.substr(0, 8));
  }
  const Outcome logs = runVx({"logs", "--host", "127.0.0.1", "--port", port});
  ASSERT_EQ(logs.code, 0) << logs.err;
  EXPECT_EQ(csvRecords(logs.out).size(), model.attendance.size());
  EXPECT_NE(logs.err.find("50 records downloaded, the terminal counts 50"), std::string::npos) << logs.err;
  const Outcome info = runVx({"info", "--host", "127.0.0.1", "--port", port, "--format", "json"});
  ASSERT_EQ(info.code, 0) << info.err;
  const auto fields = jsonRecords(info.out).at(0);
  EXPECT_EQ(fields.at("users"), "7");
  EXPECT_EQ(fields.at("fingerprints"), "7");
  EXPECT_EQ(fields.at("operation_records"), "5");

  sim.signal(SIGINT);
  EXPECT_EQ(sim.finish(), 0) << sim.err();
  EXPECT_NE(sim.out().find("vx sim stopped"), std::string::npos);
}

TEST(Program, DemoThroughPipesDrawsNoBar) {
  TempDir dir;
  Program demo({"demo", (dir.path / "demo").string()});
  EXPECT_EQ(demo.finish(), 0) << demo.err();
  EXPECT_EQ(demo.err().find('\r'), std::string::npos) << "no progress bar when not on a terminal";
  EXPECT_NE(demo.out().find("written to " + (dir.path / "demo").string()), std::string::npos) << demo.out();
  EXPECT_TRUE(fs::exists(dir.path / "demo" / "totals.html"));
}

// The terminal stops answering while the attendance log streams in: after
// --timeout seconds without an answer the program gives up naming the
// terminal and the step, and the output file never appears.
TEST(Program, TerminalStopsAnsweringDuringTheDownload) {
  vxsim::Personality p;
  p.streamGapMicros = 200;  // a long stream, so that the stop lands inside it
  vxsim::Simulator sim(p);
  sim.setTerminal(vxsim::makeTerminal({.seed = 4, .users = 20, .attendance = 40000}));
  TempDir dir;
  const auto file = dir.path / "logs.csv";
  Program logs({"logs", "--host", "127.0.0.1", "--port", std::to_string(sim.port()), "--output", file.string(),
                "--timeout", "2"});
  ASSERT_TRUE(sim.waitFor(CMD_READ_DATA, 10000));
  sim.stop();
  EXPECT_EQ(logs.finish(), 1);
  EXPECT_NE(logs.err().find("vx: 127.0.0.1:" + std::to_string(sim.port()) +
                            ": downloading the attendance log failed: no answer for 2 s"),
            std::string::npos)
      << logs.err();
  EXPECT_TRUE(dir.names().empty()) << "neither the file nor a temporary one is left";
}

// --timeout counts the time without an answer, not the whole download: a
// slow terminal that keeps sending is waited for.
TEST(Program, SlowButSteadyTerminalIsNotGivenUpOn) {
  vxsim::Personality p;
  // About 50 packets a second: the download takes well over the time-out,
  // while no gap comes near it (the time-out leaves room for a slow start
  // under the sanitizers).
  p.streamGapMicros = 20000;
  vxsim::Simulator sim(p);
  const auto model = vxsim::makeTerminal({.seed = 4, .users = 20, .attendance = 50000});
  sim.setTerminal(model);
  sim.setCountersFollowData(true);
  const auto started = std::chrono::steady_clock::now();
  Program logs({"logs", "--host", "127.0.0.1", "--port", std::to_string(sim.port()), "--timeout", "3"});
  EXPECT_EQ(logs.finish(), 0) << logs.err();
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500)) << "the download took its time";
  EXPECT_EQ(csvRecords(logs.out()).size(), model.attendance.size());
}

// The same for a report, whose data files and pages are made in a staging folder.
TEST(Program, StoppedTerminalLeavesNoReportBehind) {
  vxsim::Personality p;
  p.tft = true;
  vxsim::Simulator sim(p);
  vxsim::installSampleCompany(sim, vxsim::buildSampleCompany());
  sim.dropRequests(CMD_ATTLOG_RRQ, 1000);  // answers everything up to the attendance log
  sim.dropRequests(CMD_QUERY_DATA, 1000);
  TempDir dir;
  Program report({"report", "--host", "127.0.0.1", "--port", std::to_string(sim.port()), "--dir",
                  dir.path.string(), "--timeout", "1"});
  EXPECT_EQ(report.finish(), 1);
  EXPECT_NE(report.err().find("failed: no answer for 1 s"), std::string::npos) << report.err();
  EXPECT_TRUE(dir.names().empty());
}

// Ctrl-C or SIGTERM while a download waits on the terminal: the program ends
// at once, saying so, with 128 + the signal, and leaves no file or folder.
struct Interrupt {
  const char* command;
  int signal;
  int code;
};

TEST(Program, InterruptEndsADownloadAtOnceAndLeavesNothing) {
  const Interrupt cases[] = {{"logs", SIGINT, 130}, {"users", SIGTERM, 143}, {"report", SIGINT, 130}};
  for (const Interrupt& c : cases) {
    SCOPED_TRACE(c.command);
    vxsim::Personality p;
    p.tft = true;
    vxsim::Simulator sim(p);
    vxsim::installSampleCompany(sim, vxsim::buildSampleCompany());
    sim.dropRequests(CMD_QUERY_DATA, 1000000);  // every bulk download waits
    TempDir dir;
    std::vector<std::string> args{c.command, "--host", "127.0.0.1", "--port", std::to_string(sim.port())};
    if (std::string(c.command) == "report") {
      args.insert(args.end(), {"--dir", dir.path.string()});
    } else {
      args.insert(args.end(), {"--output", (dir.path / "out.csv").string()});
    }
    Program vx(args);
    ASSERT_TRUE(sim.waitFor(CMD_QUERY_DATA, 20000));
    const auto sent = std::chrono::steady_clock::now();
    vx.signal(c.signal);
    EXPECT_EQ(vx.finish(), c.code) << vx.err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::printf("[ figure   ] %s: signal to exit %lld ms\n", c.command, static_cast<long long>(took.count()));
    EXPECT_NE(vx.err().find("vx: interrupted"), std::string::npos) << vx.err();
    EXPECT_TRUE(dir.names().empty()) << "no output, no temporary file, no staging folder";
  }
}

// An import stops between two writes and says how many users it wrote.
TEST(Program, InterruptedImportSaysHowManyUsersWereWritten) {
  vxsim::Personality p;
  p.firmwareVersion = "Ver 5.00 Jan 01 2008";  // no batches: one write per user
  vxsim::Simulator source(p);
  auto data = vxsim::makeTerminal({.seed = 9, .users = 60});
  data.templates.clear();
  source.setTerminal(data);
  TempDir dir;
  const auto file = dir.path / "users.csv";
  ASSERT_EQ(runVx(cmd("users", source, {"-o", file.string()})).code, 0);

  vxsim::Simulator target(p);
  target.answerLate(CMD_USER_WRQ, 50);
  Program vx({"users", "import", file.string(), "--host", "127.0.0.1", "--port", std::to_string(target.port())});
  ASSERT_TRUE(target.waitForCount(CMD_USER_WRQ, 3, 20000));
  vx.signal(SIGINT);
  EXPECT_EQ(vx.finish(), 130) << vx.err();
  const std::size_t stored = target.terminal().users.size();
  EXPECT_LT(stored, 60u);
  EXPECT_NE(vx.err().find("vx: interrupted\n"), std::string::npos) << vx.err();
  EXPECT_NE(vx.err().find(": " + std::to_string(stored) + " of 60 written; run again to finish"), std::string::npos)
      << vx.err();
}

// Standard output on a full device: the system's reason and exit 1, never a
// success with the data cut off.
TEST(Program, FullStandardOutputFails) {
  vxsim::Simulator sim;
  sim.setTerminal(vxsim::makeTerminal({.seed = 4, .users = 300, .attendance = 3000}));
  for (const char* command : {"users", "logs", "info"}) {
    SCOPED_TRACE(command);
    Program vx({command, "--host", "127.0.0.1", "--port", std::to_string(sim.port())}, "/dev/full");
    EXPECT_EQ(vx.finish(), 1) << vx.err();
    EXPECT_NE(vx.err().find("vx: standard output: cannot be written: No space left on device"), std::string::npos)
        << vx.err();
    EXPECT_EQ(vx.err().find("downloaded"), std::string::npos) << "no summary of a success";
  }
}

// --output on a file system that fills up: the reason, and neither the file
// nor its temporary left (a small tmpfs in a mount namespace of its own).
TEST(Program, FullFileSystemLeavesNoOutputFile) {
  vxsim::Simulator sim;
  sim.setTerminal(vxsim::makeTerminal({.seed = 4, .users = 20, .attendance = 5000}));
  TempDir dir;
  const std::string script = "mount -t tmpfs -o size=16k vxtest \"$1\" || exit 77; shift; \"$@\"; code=$?; "
                             "ls -A \"$0\"; exit $code";
  const std::string mount = dir.path.string();
  Program vx({"-m", "sh", "-c", script, mount, mount, VX_PROGRAM, "logs", "--host", "127.0.0.1", "--port",
              std::to_string(sim.port()), "-o", mount + "/logs.csv"},
             nullptr, "unshare");
  const int code = vx.finish();
  if (code == 77 || code == 127 || (code == 1 && vx.err().find("unshare") != std::string::npos))
    GTEST_SKIP() << "no small tmpfs can be mounted here: " << vx.err();
  EXPECT_EQ(code, 1) << vx.err();
  EXPECT_NE(vx.err().find("logs.csv: cannot be written: No space left on device"), std::string::npos) << vx.err();
  EXPECT_EQ(vx.out(), "") << "the folder is left empty";
}

TEST(Program, ExitCodes) {
  Program usage({"logs"});
  EXPECT_EQ(usage.finish(), 2);
  EXPECT_NE(usage.err().find("[--host,--serial] is required"), std::string::npos) << usage.err();
  Program help({"time", "--help"});
  EXPECT_EQ(help.finish(), 0);
  std::uint16_t port = 0;
  {
    vxsim::Simulator probe;
    port = probe.port();
  }
  Program refused({"time", "--host", "127.0.0.1", "--port", std::to_string(port)});
  EXPECT_EQ(refused.finish(), 1);
  EXPECT_NE(refused.err().find("connecting failed"), std::string::npos);
}
}  // namespace
