// Each command's output, parsed and compared with what the simulated terminal holds.
#include <chrono>
#include <set>
#include <thread>

#include "sim/model_report.h"

#include "vx_fixture.h"

namespace {
using namespace vxtest;

// Status counter 6 (table position 8) is the attendance record count, 2 (position 4) the users.
std::vector<std::uint32_t> counters(std::uint32_t users, std::uint32_t records) {
  // Every position defaults to 1000 plus its index, so a field read from the wrong position shows
  // up as a recognizable value: position 12 gives 1012, as the administrators check below expects.
  std::vector<std::uint32_t> table(50);
  for (std::uint32_t i = 0; i < 50; ++i) table[i] = 1000 + i;
  table[4] = users;
  table[8] = records;
  return table;
}

// The low bit is cleared first because the tests below treat it as the disabled flag, so 7 maps
// like 6 to level 2; every byte other than 2, 6 and 14 (after clearing) is level 0.
int levelOf(std::uint8_t privilegeByte) {
  switch (privilegeByte & ~1) {
    case 2: return 1;
    case 6: return 2;
    case 14: return 3;
    default: return 0;
  }
}

// Four numbers as vx lists them: "a;b;c;d" in CSV, "[a,b,c,d]" in JSON.
std::string listed(const std::vector<int>& values, bool json) {
  // An empty vector gives "" in CSV and "[]" in JSON; {3, 0, 0, 0} gives "3;0;0;0" or "[3,0,0,0]".
  std::string text = json ? "[" : "";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += json ? ',' : ';';
    text += std::to_string(values[i]);
  }
  return json ? text + "]" : text;
}

// The status table holds 12 users and 345 records; every other counter keeps its 1000-plus default
// from counters.
TEST(Info, ReportsWhatTheTerminalSaysAboutItself) {
  vxsim::Simulator sim;
  sim.setStatusTable(counters(12, 345));
  sim.setOption("~SerialNumber", "SN-42");
  sim.setOption("~DeviceName", "Gate 7");
  std::map<std::string, std::map<std::string, std::string>> fieldsOf;
  // The fields of each format are kept in fieldsOf so that their names can be compared once both
  // runs are done.
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const Outcome o = runVx(cmd("info", sim, {"--format", format}));
    ASSERT_EQ(o.code, 0) << o.err;
    std::map<std::string, std::string> f;
    if (std::string(format) == "csv") {
      const auto rows = parseCsv(o.out);
      // CSV output is a two-column table whose first row is the header, and each later row is one
      // field and its value.
      ASSERT_EQ(rows.front(), (std::vector<std::string>{"field", "value"}));
      for (std::size_t i = 1; i < rows.size(); ++i) f[rows[i][0]] = rows[i][1];
    } else {
      // JSON output is exactly one object that holds all the fields.
      const auto records = jsonRecords(o.out);
      ASSERT_EQ(records.size(), 1u);
      f = records[0];
      EXPECT_EQ(f["host"], "127.0.0.1:" + std::to_string(sim.port()));
    }
    EXPECT_EQ(f["firmware"], sim.personality().firmwareVersion);
    EXPECT_EQ(f["serial_number"], "SN-42");
    EXPECT_EQ(f["platform"], "VX500");
    EXPECT_EQ(f["users"], "12");
    EXPECT_EQ(f["attendance_records"], "345");
    // Neither position is set by counters, so both keep their default of 1000 plus the position.
    EXPECT_EQ(f["administrators"], "1012");  // status 1 is table position 12
    EXPECT_EQ(f["status_20"], "1011");       // status 20 is table position 11
    // The clock field must match the simulator's own clock, rendered through the same device-time
    // text helper.
    EXPECT_EQ(f["clock"], deviceTimeText(static_cast<std::int32_t>(sim.clock())));
    EXPECT_FALSE(f["product"].empty());
    EXPECT_FALSE(f["vendor"].empty());
    EXPECT_EQ(f["host"], "127.0.0.1:" + std::to_string(sim.port()));
    fieldsOf[format] = f;
  }
  // Both formats carry the same fields.
  const auto names = [](const std::map<std::string, std::string>& f) {
    std::set<std::string> n;
    for (const auto& [name, value] : f) n.insert(name);
    return n;
  };
  EXPECT_EQ(names(fieldsOf["csv"]), names(fieldsOf["json"]));

  // A terminal without the text options: those fields are empty in CSV and
  // left out in JSON, the rest is there.
  sim.setReply(CMD_OPTIONS_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kAlways);
  const Outcome csv = runVx(cmd("info", sim));
  ASSERT_EQ(csv.code, 0) << csv.err;
  std::map<std::string, std::string> f;
  const auto rows = parseCsv(csv.out);
  // A row can hold only the field name when its value is empty, so a missing second column is read
  // as an empty value.
  for (std::size_t i = 1; i < rows.size(); ++i) f[rows[i].at(0)] = rows[i].size() > 1 ? rows[i][1] : "";
  EXPECT_EQ(names(f), names(fieldsOf["csv"]));
  EXPECT_EQ(f["platform"], "");
  EXPECT_EQ(f["users"], "12");
  const Outcome json = runVx(cmd("info", sim, {"--format", "json"}));
  ASSERT_EQ(json.code, 0) << json.err;
  const auto object = jsonRecords(json.out).at(0);
  // In JSON a field without a value is left out of the object rather than written as an empty
  // string.
  EXPECT_EQ(object.count("platform"), 0u);
  EXPECT_EQ(object.at("users"), "12");
}

// The name becomes the test's suffix, tft selects the string-ID personality, and extended turns on
// the ~ExtendFmt option.
struct LogCase {
  const char* name;
  bool tft;
  bool extended;
};
class Logs : public ::testing::TestWithParam<LogCase> {};

// Every record of every form, in both formats, with --since and the count check.
TEST_P(Logs, EveryRecordAsTheTerminalStoresIt) {
  vxsim::Personality p;
  p.tft = GetParam().tft;
  vxsim::Simulator sim(p);
  if (GetParam().extended) sim.setOption("~ExtendFmt", "1");
  // A fixed seed makes the generated users and records the same on every run, and the status table
  // below is set to the same 40/700 so that the count check agrees.
  const auto data = vxsim::makeTerminal({.seed = 5, .users = 40, .attendance = 700});
  sim.setTerminal(data);
  sim.setStatusTable(counters(40, 700));

  const Outcome csv = runVx(cmd("logs", sim));
  ASSERT_EQ(csv.code, 0) << csv.err;
  // There is one CSV row per stored attendance record, in the order the terminal stores them, so
  // row i is compared with record i.
  const auto rows = csvRecords(csv.out);
  ASSERT_EQ(rows.size(), data.attendance.size());
  // Both names of the user, the user ID as `vx users` prints it (a numeric
  // terminal's log holds only the internal number, a string-ID one's only the ID).
  std::map<std::int32_t, std::string> userIdOf;
  // Both directions are needed: a record holds either the internal number or the user ID, and the
  // other one is looked up from it.
  std::map<std::string, std::int32_t> numberOf;
  for (const auto& u : data.users) {
    userIdOf[u.number] = u.userId;
    numberOf[u.userId] = u.number;
  }
  // The user IDs printed by `vx users` are collected so that each log row can be checked to join
  // with that export.
  const auto users = csvRecords(runVx(cmd("users", sim)).out);
  std::set<std::string> exported;
  for (const auto& u : users) exported.insert(u.at("user_id"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = data.attendance[i];
    // On a string-ID terminal the record carries only userId, so the number is found through
    // numberOf; otherwise the record's own number is used.
    const std::int32_t number = GetParam().tft ? numberOf.at(r.userId) : r.number;
    ASSERT_EQ(rows[i].at("user_id"), userIdOf.at(number)) << i;
    ASSERT_EQ(rows[i].at("number"), std::to_string(number)) << i;
    ASSERT_TRUE(exported.count(rows[i].at("user_id"))) << "joins with users.csv: " << i;
    ASSERT_EQ(rows[i].at("time"), deviceTimeText(r.time)) << i;
    ASSERT_EQ(rows[i].at("state"), std::to_string(r.state)) << i;
    ASSERT_EQ(rows[i].at("verify_mode"), std::to_string(r.verifyMode)) << i;
    // Only the string-ID and extended forms carry a work code, so the compressed form must print 0
    // whatever the generated record holds.
    const bool carriesWorkCode = GetParam().tft || GetParam().extended;
    ASSERT_EQ(rows[i].at("work_code"), std::to_string(carriesWorkCode ? r.workCode : 0)) << i;
  }
  EXPECT_NE(csv.err.find("700 records downloaded, the terminal counts 700"), std::string::npos) << csv.err;
  EXPECT_EQ(csv.err.find("differ"), std::string::npos);

  // JSON lines from a point in time on.
  const std::string since = deviceTimeText(data.attendance[350].time);
  const Outcome json = runVx(cmd("logs", sim, {"--format", "json", "--since", since}));
  ASSERT_EQ(json.code, 0) << json.err;
  const auto objects = jsonRecords(json.out);
  std::size_t expected = 0;
  for (const auto& r : data.attendance) expected += deviceTimeText(r.time) >= since ? 1 : 0;
  ASSERT_EQ(objects.size(), expected);
  for (const auto& o : objects) EXPECT_GE(o.at("time"), since);
  // The filtered output still ends with the last stored record, so the filter drops records
  // without cutting off the tail.
  EXPECT_EQ(objects.back().at("time"), deviceTimeText(data.attendance.back().time));

  // A count that disagrees with the download has an exit code of its own,
  // unless it is accepted.
  sim.setStatusTable(counters(40, 701));
  const Outcome differ = runVx(cmd("logs", sim));
  EXPECT_EQ(differ.code, 3);
  EXPECT_NE(differ.err.find("the download (700) and the terminal's count (701) differ; --allow-mismatch accepts this"),
            std::string::npos)
      << differ.err;
  // The mismatch changes only the exit code and the message on stderr; stdout is byte-for-byte the
  // same as in the matching run.
  EXPECT_EQ(differ.out, csv.out) << "the records are written all the same";
  // With --allow-mismatch the same difference is only a warning on stderr, and the exit code is 0.
  const Outcome allowed = runVx(cmd("logs", sim, {"--allow-mismatch"}));
  EXPECT_EQ(allowed.code, 0);
  EXPECT_NE(allowed.err.find("warning: the download (700) and the terminal's count (701) differ\n"), std::string::npos)
      << allowed.err;
}

// There are three forms in all: compressed, extended, and the string-ID layout. The name lambda
// turns each case into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Forms, Logs,
                         ::testing::Values(LogCase{"Compressed", false, false}, LogCase{"Extended", false, true},
                                           LogCase{"StringId", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A simulator without any terminal data still gives exit code 0, and the header keeps its column
// order.
TEST(Logs, EmptyLogWritesTheHeaderOnly) {
  vxsim::Simulator sim;
  const Outcome o = runVx(cmd("logs", sim));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "user_id,number,time,verify_mode,state,work_code\n");
}

// Users of both record forms with every field, in CSV and JSON lines.
TEST(Users, EveryFieldOfBothRecordForms) {
  // The false case is the numeric form, where the user ID is the PIN2; the true case is the
  // string-ID form.
  for (const bool tft : {false, true}) {
    SCOPED_TRACE(tft ? "string IDs" : "PIN2");
    vxsim::Personality p;
    p.tft = tft;
    vxsim::Simulator sim(p);
    auto data = vxsim::makeTerminal({.seed = 9, .users = 60});
    // The comma and the quotes test both encoders on the same user.
    data.users[3].name = "Doe, \"J\"";  // needs quoting in CSV and escaping in JSON
    sim.setTerminal(data);
    for (const char* format : {"csv", "json"}) {
      SCOPED_TRACE(format);
      const Outcome o = runVx(cmd("users", sim, {"--format", format}));
      ASSERT_EQ(o.code, 0) << o.err;
      const bool json = std::string(format) == "json";
      const auto rows = json ? jsonRecords(o.out) : csvRecords(o.out);
      ASSERT_EQ(rows.size(), data.users.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& u = data.users[i];
        const auto& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.at("number"), std::to_string(u.number));
        // A string-ID terminal prints its user ID as it is; the numeric form prints the PIN2 as a
        // decimal number.
        EXPECT_EQ(r.at("user_id"), tft ? u.userId : std::to_string(u.pin2));
        // The expected values are cut to the field widths the output keeps: 24 or 8 characters for
        // the name, 8 or 5 for the password.
        EXPECT_EQ(r.at("name"), u.name.substr(0, tft ? 24 : 8));
        EXPECT_EQ(r.at("password"), u.password.substr(0, tft ? 8 : 5));
        // In the numeric form, cardExtra supplies the upper 32 bits: cardExtra 1 with card 5 gives
        // 4294967301.
        const std::uint64_t card = tft ? u.card : (std::uint64_t{u.cardExtra} << 32 | u.card);
        EXPECT_EQ(r.at("card"), std::to_string(card));
        EXPECT_EQ(r.at("privilege"), std::to_string(levelOf(u.privilege)));
        const bool enabled = (u.privilege & 1) == 0;
        // JSON writes the flag as a boolean word, while CSV writes 1 or 0.
        EXPECT_EQ(r.at("enabled"), json ? (enabled ? "true" : "false") : (enabled ? "1" : "0"));
        if (tft) {
          EXPECT_EQ(r.at("department"), std::to_string(u.department));
          EXPECT_EQ(r.at("shifts"), listed({u.shifts.begin(), u.shifts.end()}, json));
          // The string-ID form has no group: the key is absent in JSON and its column is empty in
          // CSV.
          EXPECT_EQ(json ? r.count("group") : r.at("group").size(), 0u);
        } else {
          EXPECT_EQ(r.at("group"), std::to_string(u.group));
          // A user with no time zones is listed as -1 followed by three zeros. Otherwise the zones
          // fill the first slots and the rest stay 0, so {3} gives "3;0;0;0".
          std::vector<int> zones{-1, 0, 0, 0};
          if (!u.timeZones.empty()) {
            zones = {0, 0, 0, 0};
            std::copy(u.timeZones.begin(), u.timeZones.end(), zones.begin());
          }
          EXPECT_EQ(r.at("time_zones"), listed(zones, json));
        }
      }
    }
  }
}

// Without --set the command prints the terminal's current clock, followed by a newline.
TEST(Time, ReadsAndSetsTheClock) {
  vxsim::Simulator sim;
  Outcome o = runVx(cmd("time", sim));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, deviceTimeText(static_cast<std::int32_t>(sim.clock())) + "\n");

  // After --set, the terminal's clock holds the given time, and the command echoes it back.
  o = runVx(cmd("time", sim, {"--set", "2011-02-03 04:05:06"}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(deviceTimeText(static_cast<std::int32_t>(sim.clock())), "2011-02-03 04:05:06");
  EXPECT_EQ(o.out, "2011-02-03 04:05:06\n");

  // The host's local date is taken just before the run, and only the first 10 characters (the
  // date) are compared, so the seconds that pass during the call do not matter.
  const std::time_t before = std::time(nullptr);
  o = runVx(cmd("time", sim, {"--set", "now"}));
  ASSERT_EQ(o.code, 0) << o.err;
  std::tm local{};
  localtime_r(&before, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  EXPECT_EQ(deviceTimeText(static_cast<std::int32_t>(sim.clock())).substr(0, 10), day);

  // A word, month 13, and hour 25 are each rejected with exit code 2.
  for (const char* bad : {"yesterday", "2011-13-01", "2011-02-03 25:00"}) {
    EXPECT_EQ(runVx(cmd("time", sim, {"--set", bad})).code, 2) << bad;
  }
}

// Events arrive on the reader thread and are printed in order, until the
// wanted number has come or the command is stopped.
TEST(Events, PrintsEachEventUntilStopped) {
  vxsim::Simulator sim;
  Outcome counted;
  // The command blocks until two events have arrived, so it runs on its own thread while this
  // thread plays the terminal.
  std::thread run([&] { counted = runVx(cmd("events", sim, {"--count", "2", "--mask", "0x00ff"})); });
  // The registration packet carries four data bytes whose first is 0xff, the low byte of --mask
  // 0x00ff; events are sent only after this packet is seen.
  const auto registration = sim.waitFor(
      [](const vxsim::RecordedPacket& p) { return p.code == CMD_EVENT && p.data.size() == 4 && p.data[0] == 0xff; },
      3000);
  ASSERT_TRUE(registration);
  const std::uint8_t first[] = {1, 2, 0xab};
  // The event is sent with number 11, and the host's acknowledgement of that number is awaited
  // before the second event is sent, which keeps the two events in order.
  ASSERT_TRUE(sim.sendEvent(8, first, 11));
  ASSERT_TRUE(sim.waitEventAck(11, 2000));
  // The second event carries an empty payload; it reaches --count 2, so the command finishes and
  // the join returns.
  ASSERT_TRUE(sim.sendEvent(1, {}, 12));
  run.join();
  ASSERT_EQ(counted.code, 0) << counted.err;
  const auto rows = csvRecords(counted.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("event"), "8");
  EXPECT_EQ(rows[0].at("length"), "3");
  // The payload is printed as lowercase hex, two digits per byte.
  EXPECT_EQ(rows[0].at("data"), "0102ab");
  EXPECT_EQ(rows[1].at("event"), "1");
  EXPECT_EQ(rows[1].at("data"), "");

  // Without a count it runs until stopped (SIGINT in the program), then closes.
  std::atomic<bool> stop{false};
  Outcome stopped;
  // The records of the first run are cleared so that waitFor sees the new run's registration, not
  // the old one.
  sim.clearRecords();
  std::thread endless([&] { stopped = runVx(cmd("events", sim, {"--format", "json"}), &stop); });
  ASSERT_TRUE(sim.waitFor(CMD_EVENT, 3000));
  const std::uint8_t payload[] = {7};
  ASSERT_TRUE(sim.sendEvent(4, payload, 13));
  ASSERT_TRUE(sim.waitEventAck(13, 2000));
  stop = true;
  endless.join();
  EXPECT_EQ(stopped.code, 0) << stopped.err;
  // Stopping the command still sends an exit packet, so the terminal sees the session end.
  EXPECT_TRUE(sim.waitFor(CMD_EXIT, 2000)) << "the connection is closed";
  const auto objects = jsonRecords(stopped.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].at("event"), "4");
  EXPECT_EQ(objects[0].at("data"), "07");
}

// A terminal that goes away is noticed by the check after --check quiet
// seconds: the command fails, or with --follow connects again and goes on.
// (The check is refused here: a silent terminal is noticed only after the
// SDK's retries, about a minute.)
TEST(Events, LostTerminalIsNoticedAndFollowed) {
  vxsim::Simulator gone;
  Outcome lost;
  std::thread watch([&] { lost = runVx(cmd("events", gone, {"--check", "1"})); });
  const bool watching = gone.waitFor(CMD_EVENT, 3000).has_value();
  // Once the watch is registered, every version request fails, so the --check 1 probe finds the
  // terminal gone.
  gone.setReply(CMD_VERSION_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kAlways);
  watch.join();
  EXPECT_TRUE(watching);
  EXPECT_EQ(lost.code, 1);
  EXPECT_NE(lost.err.find(": the terminal stopped answering"), std::string::npos) << lost.err;

  vxsim::Simulator sim;
  std::atomic<bool> stop{false};
  Outcome followed;
  std::thread follow([&] { followed = runVx(cmd("events", sim, {"--check", "1", "--follow"}), &stop); });
  const bool registered = sim.waitFor(CMD_EVENT, 3000).has_value();
  // Only the first check fails, so the reconnect succeeds and the command registers a second time;
  // waitForCount waits for that second registration packet.
  sim.setReply(CMD_VERSION_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);  // the first check fails
  const bool again = registered && sim.waitForCount(CMD_EVENT, 2, 20000);
  const std::uint8_t payload[] = {9};
  // The conditions are chained, so the event is sent only after the re-registration was seen.
  const bool delivered = again && sim.sendEvent(4, payload, 21) && sim.waitEventAck(21, 2000);
  // The flag is set and the thread is joined before any ASSERT, because an assertion that returned
  // early would leave a joinable std::thread, and its destructor would then terminate the process.
  stop = true;
  follow.join();
  ASSERT_TRUE(again) << "registered again after reconnecting: " << followed.err;
  EXPECT_TRUE(delivered);
  // Exactly two connects are expected: the first one and the single reconnect.
  EXPECT_EQ(sim.count(CMD_CONNECT), 2u);
  EXPECT_EQ(followed.code, 0) << followed.err;
  EXPECT_NE(followed.err.find(": reconnecting"), std::string::npos) << followed.err;
  const auto rows = csvRecords(followed.out);
  ASSERT_EQ(rows.size(), 1u) << followed.out;
  EXPECT_EQ(rows[0].at("data"), "09");
}

class Report : public ::testing::Test {
 protected:
  // The company is declared before sim, so both members are built before the constructor body
  // installs the company's data into the simulator.
  Report() : sim(tft()) { vxsim::installSampleCompany(sim, company); }
  // This helper is static so that it can be called in the member initializer list.
  static vxsim::Personality tft() {
    vxsim::Personality p;
    p.tft = true;
    return p;
  }
  vxsim::SampleCompany company = vxsim::buildSampleCompany();
  vxsim::Simulator sim;
  TempDir dir;
};

// Without --kind or --from/--to, all three pages are written for the whole period of the logs.
TEST_F(Report, SavesTheDataAndWritesTheThreePagesForTheLogsPeriod) {
  const Outcome o = runVx(cmd("report", sim, {"--dir", dir.path.string()}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"dept.dat", "exceptions.html", "log.dat", "punches.html",
                                                   "rule.dat", "totals.html", "turn.dat", "user.dat"}))
      << "work files and the staging folder are gone";
  // The saved data sets are the terminal's records.
  const auto bytes = [&](const char* name) {
    const std::string t = readText(dir.path / name);
    return vxsim::Bytes(t.begin(), t.end());
  };
  EXPECT_EQ(bytes("log.dat"), company.attLog);
  EXPECT_EQ(bytes("user.dat"), company.users);
  EXPECT_EQ(bytes("rule.dat"), company.report.rule);
  // Every person's name must appear on each page, and stdout must name the path of each page it
  // wrote.
  for (const char* page : {"punches.html", "exceptions.html", "totals.html"}) {
    const std::string html = readText(dir.path / page);
    for (const auto& person : company.people) {
      EXPECT_NE(html.find(person.name), std::string::npos) << page << " " << person.name;
    }
    EXPECT_NE(o.out.find((dir.path / page).string()), std::string::npos);
  }
  // Only the start of the period is fixed here; the end depends on the last log entry, so only its
  // month is matched.
  EXPECT_NE(o.out.find("period 2008-03-01 00:00:00 to 2008-03-"), std::string::npos) << o.out;
}

// With --kind totals, only that page is written; with --user, only that person appears on it.
TEST_F(Report, OneKindForOneUser) {
  const Outcome o = runVx(cmd("report", sim,
                           {"--dir", dir.path.string(), "--kind", "totals", "--user", company.people[2].userId,
                            "--from", "2008-03-01", "--to", "2008-03-15"}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_FALSE(fs::exists(dir.path / "punches.html"));
  const std::string html = readText(dir.path / "totals.html");
  EXPECT_NE(html.find(company.people[2].name), std::string::npos);
  EXPECT_EQ(html.find(company.people[3].name), std::string::npos);
  // A --to given as a date alone is widened to the last second of that day.
  EXPECT_NE(o.out.find("period 2008-03-01 00:00:00 to 2008-03-15 23:59:59"), std::string::npos) << o.out;
}

TEST(Demo, WritesLogsUsersAndTheThreeReports) {
  TempDir dir;
  const auto out = dir.path / "out";
  // No simulator is passed here; the demo runs from its own sample data.
  const Outcome o = runVx({"demo", out.string()});
  ASSERT_EQ(o.code, 0) << o.err;
  const auto company = vxsim::buildSampleCompany();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  // The names are sorted because directory_iterator returns entries in no set order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"exceptions.csv", "exceptions.html", "logs.csv", "punches.html",
                                             "totals.csv", "totals.html", "users.csv"}));
  const auto logs = csvRecords(readText(out / "logs.csv"));
  // The expected count is one CSV row per 40 bytes of the sample attendance log.
  ASSERT_EQ(logs.size(), company.attLog.size() / 40);
  EXPECT_EQ(logs.front().at("time").substr(0, 7), "2008-03");
  const auto users = csvRecords(readText(out / "users.csv"));
  ASSERT_EQ(users.size(), company.people.size());
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Users are exported in the same order as the sample company lists its people.
    EXPECT_EQ(users[i].at("user_id"), company.people[i].userId);
    EXPECT_EQ(users[i].at("name"), company.people[i].name);
  }
  for (const char* f : {"logs.csv", "users.csv", "punches.html", "exceptions.html", "totals.html", "totals.csv"}) {
    EXPECT_NE(o.out.find((out / f).string()), std::string::npos) << f;
  }
  // The summary line reports both the downloaded count and the terminal's count, and here the two
  // agree.
  EXPECT_NE(o.out.find(std::to_string(logs.size()) + " attendance records (the terminal counts " +
                       std::to_string(logs.size()) + ")"),
            std::string::npos)
      << o.out;
}

// The progress bar draws on the error stream up to 100% when asked for.
TEST(Progress, BarReachesTheEndOfTheDownload) {
  vxsim::Simulator sim;
  sim.setTerminal(vxsim::makeTerminal({.seed = 2, .users = 10, .attendance = 3000}));
  // The counters follow the generated data, so the 3000 records pass the count check without a
  // status table being set.
  sim.setCountersFollowData(true);
  // The third argument asks for the progress bar, and nullptr means that no stop flag is passed.
  const Outcome o = runVx(cmd("logs", sim), nullptr, true);
  ASSERT_EQ(o.code, 0) << o.err;
  // The bar is redrawn in place by writing a carriage return before its label.
  EXPECT_NE(o.err.find("\rattendance log ["), std::string::npos);
  EXPECT_NE(o.err.find("100%"), std::string::npos);
  EXPECT_EQ(runVx(cmd("logs", sim)).err.find('\r'), std::string::npos) << "no bar unless asked for";

  // A download that fails after the bar began: the error starts a line of its own.
  vxsim::Personality damaged;
  // A personality with misreportHash set makes this download fail with exit code 1 after the bar
  // has started.
  damaged.misreportHash = true;
  sim.setPersonality(damaged);
  const Outcome failed = runVx(cmd("logs", sim), nullptr, true);
  EXPECT_EQ(failed.code, 1);
  ASSERT_NE(failed.err.find("\rattendance log ["), std::string::npos) << failed.err;
  // The error must begin on a fresh line after the bar; an error that ran straight on from the bar
  // would show up as "KiBvx:".
  EXPECT_NE(failed.err.find("\nvx: 127.0.0.1:"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err.find("KiBvx:"), std::string::npos) << failed.err;
}
}  // namespace
