// vx users import: what `vx users` exported from one terminal, written to an
// empty one, reads back the same; bad files and refusals change nothing and
// say where they went wrong.
#include <fstream>

#include "vx_fixture.h"

namespace {
using namespace vxtest;

vxsim::Personality personality(bool stringIds, const char* firmware = "Ver 6.60 Apr 28 2010") {
  vxsim::Personality p;
  p.tft = stringIds;
  p.firmwareVersion = firmware;
  return p;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> importArgs(const fs::path& file, const vxsim::Simulator& sim) {
  auto args = cmd("users", sim);
  args.insert(args.begin() + 1, {"import", file.string()});
  return args;
}

struct RoundTrip {
  const char* name;
  bool stringIds;
  const char* firmware;
  const char* format;
  bool batch;
};

class ImportRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ImportRoundTrip, ExportedUsersReadBackTheSameFromAnEmptyTerminal) {
  const RoundTrip& c = GetParam();
  vxsim::Simulator source(personality(c.stringIds, c.firmware));
  auto data = vxsim::makeTerminal({.seed = 21, .users = 80});
  data.users[5].name = "Doe, \"J\"";  // quoted in CSV, escaped in JSON
  data.templates.clear();
  source.setTerminal(data);
  TempDir dir;
  const fs::path file = dir.path / "users.txt";
  ASSERT_EQ(runVx(cmd("users", source, {"--format", c.format, "-o", file.string()})).code, 0);

  vxsim::Simulator target(personality(c.stringIds, c.firmware));
  const Outcome o = runVx(importArgs(file, target));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("80 users written"), std::string::npos) << o.err;
  EXPECT_EQ(target.count(CMD_APPLY_BUFFER), c.batch ? 1u : 0u);
  EXPECT_EQ(target.count(CMD_USER_WRQ), c.batch ? 0u : 80u);
  if (c.batch) {
    EXPECT_GE(target.count(CMD_ENABLEDEVICE), 1u) << "a batch leaves the terminal disabled";
  }

  const Outcome back = runVx(cmd("users", target, {"--format", c.format}));
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out, readText(file));
  EXPECT_EQ(target.terminal().users.size(), data.users.size());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ImportRoundTrip,
    ::testing::Values(RoundTrip{"Pin2Csv", false, "Ver 6.60 Apr 28 2010", "csv", true},
                      RoundTrip{"Pin2Json", false, "Ver 6.60 Apr 28 2010", "json", true},
                      RoundTrip{"StringIdCsv", true, "Ver 6.60 Apr 28 2010", "csv", true},
                      RoundTrip{"StringIdJson", true, "Ver 6.60 Apr 28 2010", "json", true},
                      RoundTrip{"FirmwareWithoutBatches", false, "Ver 5.10 Mar 01 2006", "csv", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Import, BadFilesNameTheLineAndWriteNothing) {
  const std::string header = "number,user_id,name,password,card,privilege,enabled,group,time_zones,department,shifts\n";
  const std::string good = "1,7,Ann,,0,0,1,1,-1;0;0;0,,\n";
  struct Case {
    const char* what;
    bool stringIds;
    std::string text;
    const char* says;
  } cases[] = {
      {"privilege not a number", false, header + good + "2,8,Bob,,0,x,1,1,,,\n", "line 3: privilege"},
      {"name too long", false, header + "2,8,Bobby Tables,,0,0,1,1,,,\n", "line 2: name is longer than 8"},
      {"card beyond five bytes", false, header + "2,8,Bob,,1099511627776,0,1,1,,,\n", "line 2: card"},
      {"five time zones", false, header + "2,8,Bob,,0,0,1,1,1;2;3;4;5,,\n", "line 2: time_zones"},
      {"missing user ID", true, header + "2,,Bob,,0,0,1,,,1,1;0;0;0\n", "line 2: user_id is missing"},
      {"fields missing", false, header + "2,8,Bob\n", "line 2: 3 fields"},
      {"quote not closed", false, header + good + "2,8,\"Bob,,0,0,1,1,,,\n", "line 3: a quoted field"},
      {"not JSON", false, "{\"number\":1,\"user_id\":\"7\"}\n{oops\n", "line 2: not a JSON object"},
      {"JSON list of texts", true, "{\"user_id\":\"A\",\"shifts\":[\"1\"]}\n", "line 1: shifts must list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxsim::Simulator sim(personality(c.stringIds));
    TempDir dir;
    const fs::path file = dir.path / "users.csv";
    writeText(file, c.text);
    const Outcome o = runVx(importArgs(file, sim));
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(sim.count(CMD_USER_WRQ) + sim.count(CMD_APPLY_BUFFER) + sim.count(CMD_DISABLEDEVICE), 0u);
  }
}

TEST(Import, RefusedBatchFailsAndLeavesTheTerminalEnabled) {
  vxsim::Simulator sim(personality(false));
  TempDir dir;
  const fs::path file = dir.path / "users.csv";
  writeText(file, "number,user_id,name\n1,7,Ann\n2,8,Bob\n");
  sim.setReply(CMD_DISABLEDEVICE, {CMD_ACK_ERROR, 0, {}}, vxsim::kAlways);
  const Outcome o = runVx(importArgs(file, sim));
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("uploading a batch of users failed: result 0"), std::string::npos) << o.err;
  EXPECT_EQ(sim.count(CMD_APPLY_BUFFER), 0u);
  EXPECT_TRUE(sim.terminal().users.empty());
  EXPECT_GE(sim.count(CMD_ENABLEDEVICE), 1u);
}

TEST(Import, UsageErrors) {
  vxsim::Simulator sim;
  TempDir dir;
  const fs::path file = dir.path / "users.csv";
  writeText(file, "number,user_id\n");
  EXPECT_EQ(runVx(importArgs(dir.path / "missing.csv", sim)).code, 2);
  auto withFormat = importArgs(file, sim);
  withFormat.insert(withFormat.end(), {"--format", "json"});
  EXPECT_EQ(runVx(withFormat).code, 2);
  EXPECT_EQ(runVx({"users", "import", file.string()}).code, 2) << "no terminal named";
  const Outcome empty = runVx(importArgs(file, sim));
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_NE(empty.err.find("0 users written"), std::string::npos) << empty.err;
}
}  // namespace
