// `vx collect`: a fleet of simulated terminals into SQLite, run twice,
// with faults, clearing, following punches, and a malformed fleet file.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "vx/collect.h"
#include "vx_fixture.h"

namespace {
using namespace vxtest;

using Rows = std::vector<std::vector<std::string>>;

// The rows a query answers, every value as text.
Rows query(const fs::path& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  Rows rows;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    ADD_FAILURE() << "cannot open " << db;
    return rows;
  }
  sqlite3_busy_timeout(raw, 10000);  // the collector may be writing
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const auto* t = sqlite3_column_text(s, i);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(s);
  sqlite3_close(raw);
  return rows;
}
// The fields of the summary table's line of a terminal.
std::vector<std::string> summaryOf(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (!fields.empty() && fields[0] == name) return fields;
  }
  return {};
}

std::string scalar(const fs::path& db, const std::string& sql) {
  const Rows rows = query(db, sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// A simulated terminal with generated users and records, a serial number of
// its own and counters that follow its data.
struct Terminal {
  std::string name;
  vxsim::Simulator sim;
  vxsim::TerminalData data;
  Terminal(std::string n, std::uint32_t seed, std::size_t records, bool tft = false)
      : name(std::move(n)), sim([&] {
          vxsim::Personality p;
          p.tft = tft;
          return p;
        }()) {
    data = vxsim::makeTerminal({.seed = seed, .users = 20, .attendance = records});
    sim.setTerminal(data);
    sim.setCountersFollowData(true);
    sim.setOption("~SerialNumber", "SN-" + name);
  }
  std::string line() const { return name + ",127.0.0.1," + std::to_string(sim.port()) + ",0\n"; }
};

struct Fleet {
  TempDir dir;
  fs::path file = dir.path / "fleet.csv";
  fs::path db = dir.path / "attendance.db";
  void write(const std::string& lines) { std::ofstream(file) << "# the terminals\nname,host,port,key\n" << lines; }
  Outcome collect(std::vector<std::string> more = {}, const std::atomic<bool>* stop = nullptr, bool progress = false) {
    std::vector<std::string> args{"collect", "--fleet", file.string(), "--db", db.string()};
    args.insert(args.end(), more.begin(), more.end());
    return runVx(args, stop, progress);
  }
  std::size_t stored(const std::string& terminal) {
    return std::stoul(scalar(db, "SELECT count(*) FROM attendance WHERE terminal = 'SN-" + terminal + "'"));
  }
};

// A port on which nothing listens (a terminal that is switched off).
std::uint16_t closedPort() {
  vxsim::Simulator gone;
  return gone.port();
}

TEST(CollectFleet, TwoRunsStoreEachRecordOnceAndAFaultyTerminalBlocksNoOther) {
  Terminal numeric("front", 11, 300), text("yard", 12, 250, true), broken("gate", 13, 200);
  vxsim::Personality damaged;
  damaged.misreportHash = true;  // every bulk fetch fails its check: the download breaks off
  broken.sim.setPersonality(damaged);
  Fleet f;
  f.write(numeric.line() + text.line() + broken.line() + "off,127.0.0.1," + std::to_string(closedPort()) + ",0\n");

  const Outcome first = f.collect({"--jobs", "2"});
  EXPECT_EQ(first.code, 1) << first.err;
  EXPECT_EQ(f.stored("front"), 300u);
  EXPECT_EQ(f.stored("yard"), 250u);
  EXPECT_EQ(f.stored("gate"), 0u);
  // One line per failure, naming the terminal and the reason.
  EXPECT_NE(first.err.find("vx: gate: downloading the attendance log failed"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("vx: off: connecting failed"), std::string::npos) << first.err;
  EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 2) << first.err;

  // The rows hold what `vx logs` prints.
  const auto logs = csvRecords(runVx(cmd("logs", numeric.sim)).out);
  const Rows rows = query(f.db,
                          "SELECT user_id, time, verify_mode, state, work_code FROM attendance "
                          "WHERE terminal = 'SN-front' ORDER BY rowid");
  ASSERT_EQ(rows.size(), logs.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], (std::vector<std::string>{logs[i].at("user_id"), logs[i].at("time"), logs[i].at("verify_mode"),
                                                 logs[i].at("state"), logs[i].at("work_code")}))
        << i;
  }
  EXPECT_EQ(scalar(f.db, "SELECT count(*) FROM users WHERE terminal = 'SN-yard'"), "20");

  // The damaged terminal recovers and one record joins another terminal:
  // the second run stores only what is new.
  broken.sim.setPersonality({});
  numeric.sim.punch({.number = 3, .userId = {}, .time = numeric.data.attendance.back().time + 60, .verifyMode = 1});
  f.write(numeric.line() + text.line() + broken.line());
  const Outcome second = f.collect({}, nullptr, true);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.err.find("\rcollect: 3 / 3 terminals, 201 new records\n"), std::string::npos) << second.err;
  EXPECT_EQ(f.stored("front"), 301u);
  EXPECT_EQ(f.stored("yard"), 250u);
  EXPECT_EQ(f.stored("gate"), 200u);
  // terminal, new, total, the terminal's count, time, result.
  const auto front = summaryOf(second.out, "front"), yard = summaryOf(second.out, "yard");
  ASSERT_EQ(front.size(), 6u) << second.out;
  ASSERT_EQ(yard.size(), 6u) << second.out;
  EXPECT_EQ((std::vector<std::string>{front[1], front[2], front[3], front[5]}),
            (std::vector<std::string>{"1", "301", "301", "ok"}));
  EXPECT_EQ((std::vector<std::string>{yard[1], yard[2], yard[3], yard[5]}),
            (std::vector<std::string>{"0", "250", "250", "ok"}));
  EXPECT_EQ(scalar(f.db, "SELECT count(*) FROM runs"), "7");
  EXPECT_EQ(scalar(f.db, "SELECT outcome FROM runs WHERE name = 'off'").rfind("failed: connecting failed", 0), 0u);
}

TEST(CollectFleet, ClearsOnlyTerminalsWhoseCountAgreesAndNothingWhenTheDatabaseFails) {
  Terminal agrees("a", 21, 120), differs("b", 22, 130);
  differs.sim.setCountersFollowData(false);
  std::vector<std::uint32_t> table(50);
  table[8] = 131;  // the terminal counts one record more than it hands out
  differs.sim.setStatusTable(table);
  Fleet f;
  // A database another program holds a read lock on fails the commit: nothing is cleared.
  f.write(agrees.line());
  ASSERT_EQ(f.collect().code, 0);  // creates the schema and stores the records
  {
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(f.db.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM attendance;", nullptr, nullptr, nullptr), SQLITE_OK);
    agrees.sim.punch({.number = 2, .userId = {}, .time = agrees.data.attendance.back().time + 5});
    const Outcome locked = f.collect({"--clear-after"});
    sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(locked.code, 1);
    EXPECT_NE(locked.err.find("vx: a: database: database is locked"), std::string::npos) << locked.err;
    EXPECT_EQ(agrees.sim.terminal().attendance.size(), 121u);
  }

  // Someone punches at the third terminal after its download, just before
  // it is disabled for the clearing: the second count sees the record.
  Terminal busy("c", 23, 140);
  busy.sim.setHandler(CMD_DISABLEDEVICE, [&](const vxsim::Request&) -> std::optional<std::vector<vxsim::Packet>> {
    busy.sim.punch({.number = 1, .userId = {}, .time = busy.data.attendance.back().time + 1});
    return std::nullopt;
  });
  f.write(agrees.line() + differs.line() + busy.line());
  const Outcome o = f.collect({"--clear-after"});
  EXPECT_EQ(o.code, 3) << o.err;
  EXPECT_TRUE(agrees.sim.terminal().attendance.empty());
  EXPECT_EQ(differs.sim.terminal().attendance.size(), 130u);
  EXPECT_EQ(busy.sim.terminal().attendance.size(), 141u);
  EXPECT_NE(o.out.find("disagrees: new records arrived during the collection; not cleared"), std::string::npos)
      << o.out;
  EXPECT_EQ(f.stored("a"), 121u);
  EXPECT_EQ(f.stored("b"), 130u);
  EXPECT_NE(o.out.find("ok, cleared"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("disagrees: the download (130) and the terminal's count (131) differ; not cleared"),
            std::string::npos)
      << o.out;
}

// Waits until the query answers `expected`.
bool eventually(const fs::path& db, const std::string& sql, const std::string& expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(db) && scalar(db, sql) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(CollectFleet, FollowStoresPunchesAndSurvivesARestart) {
  Terminal t("hall", 31, 50);
  Fleet f;
  f.write(t.line());
  std::atomic<bool> stop{false};
  Outcome o;
  std::thread run([&] { o = f.collect({"--follow", "--check", "1", "--max-backoff", "1"}, &stop); });
  const auto count = "SELECT count(*) FROM attendance WHERE terminal = 'SN-hall'";
  auto registered = [&] {  // the terminal applied the host's event mask
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.sim.eventMask() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return t.sim.eventMask() != 0;
  };
  const std::int32_t at = t.data.attendance.back().time + 3600;
  const bool sent = registered() && t.sim.punch({.number = 4, .userId = {}, .time = at, .verifyMode = 1, .state = 1});
  const bool first = sent && eventually(f.db, count, "51");

  // The terminal restarts: the first check fails, the collector connects
  // again, collects what it missed and follows again.
  t.sim.stop();
  t.sim.setReply(CMD_VERSION_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
  t.sim.punch({.number = 5, .userId = {}, .time = at + 60});  // while nobody listens
  t.sim.start();
  const bool again = t.sim.waitForCount(CMD_EVENT, 2, 20000);
  const bool later = again && t.sim.punch({.number = 6, .userId = {}, .time = at + 120, .state = 2});
  const bool second = later && eventually(f.db, count, "53");
  stop = true;
  run.join();
  EXPECT_TRUE(first) << o.err;
  EXPECT_TRUE(second) << o.err;
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("vx: hall: reconnecting"), std::string::npos) << o.err;
  // A punch names its user by the ID `vx logs` prints (PIN2 20000 + number).
  EXPECT_EQ(scalar(f.db, "SELECT user_id || ' ' || state FROM attendance WHERE user_id = '20006'"), "20006 2");
}

TEST(CollectFleet, MalformedFleetFileNamesItsLineAndContactsNoTerminal) {
  vxsim::Simulator sim;
  const std::string good = "ok,127.0.0.1," + std::to_string(sim.port()) + ",0\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"name,host,port,key\n" + good + "x,127.0.0.1,99999,0\n", "fleet.csv:3: port must be a number from 1 to 65535"},
      {"name,host,port,key\n" + good + "# comment\nx,,,0\n", "fleet.csv:4: give either a host or a serial port"},
      {"name,host,port,key\n" + good + good, "fleet.csv:3: the name \"ok\" is used twice"},
      {"name,address\n" + good, "fleet.csv:1: unknown column \"address\" in the header"},
      {"name,host,port,key\n" + good + "y,127.0.0.1\n", "fleet.csv:3: 2 fields where the header names 4"},
      {"name,serial,baud,machine,key\nz,COM300,9600,1,0\n", "fleet.csv:2: serial must be a port number"},
      {"\n# nothing\n", "fleet.csv:2: no header line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Fleet f;
    std::ofstream(f.file) << c.text;
    const Outcome o = f.collect();
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(f.db));
  }
  EXPECT_EQ(sim.count(CMD_CONNECT), 0u);

  // Serial and network terminals in one file, with defaults.
  Fleet f;
  std::ofstream(f.file) << "name,host,port,serial,baud,machine,key\nnet,10.0.0.7,,,,,\nline,,,COM3,9600,2,5\n";
  std::string error;
  const auto fleet = vx::readFleet(f.file.string(), error);
  ASSERT_TRUE(fleet) << error;
  ASSERT_EQ(fleet->size(), 2u);
  EXPECT_EQ((*fleet)[0].target.where(), "10.0.0.7:4370");
  EXPECT_EQ((*fleet)[1].target.where(), "COM3#2");
  EXPECT_EQ((*fleet)[1].target.baud, 9600);
  EXPECT_EQ((*fleet)[1].target.key, 5);
}

TEST(CollectFleet, ShardsSplitTheFleetWithoutOverlap) {
  std::vector<int> sizes(3);
  for (int i = 0; i < 300; ++i) {
    const int s = vx::shardOf("terminal-" + std::to_string(i), 3);
    ASSERT_GE(s, 1);
    ASSERT_LE(s, 3);
    ++sizes[s - 1];
  }
  for (int n : sizes) EXPECT_GT(n, 60);
  EXPECT_EQ(vx::shardOf("front", 1), 1);
  for (const char* bad : {"0/2", "3/2", "1", "a/b", "1/0"}) EXPECT_FALSE(vx::checkShard(bad).empty()) << bad;
}
}  // namespace
