// vx users import: what `vx users` exported from one terminal, written to an
// empty one, reads back the same; bad files and refusals change nothing and
// say where they went wrong.
#include <fstream>
#include <iostream>

#include "vx_fixture.h"

namespace {
using namespace vxtest;

// Builds a terminal whose tft flag follows stringIds, so one bool switches between text user IDs
// and numeric PIN2 IDs. The firmware string decides the write path: the round-trip case with "Ver
// 5.10" expects one write per user and no batch, while the default "Ver 6.60" expects a single
// batch.
vxsim::Personality personality(bool stringIds, const char* firmware = "Ver 6.60 Apr 28 2010") {
  vxsim::Personality p;
  p.tft = stringIds;
  p.firmwareVersion = firmware;
  return p;
}

// A user record for setTerminal. userId stays empty unless given, which the numeric-ID tests rely
// on, since they identify a user by pin2 alone.
vxsim::User storedUser(std::uint16_t number, std::string name, std::int32_t pin2, std::string userId = {}) {
  vxsim::User u;
  u.number = number;
  u.name = std::move(name);
  u.pin2 = pin2;
  u.userId = std::move(userId);
  return u;
}

// Binary mode keeps the exact bytes (byte order marks, UTF-8 names, "\n" endings) so the importer
// sees them unchanged on every platform.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// cmd("users", sim) leads with "users", so inserting after that first word gives "users import
// FILE" followed by whatever cmd added for the simulator.
std::vector<std::string> importArgs(const fs::path& file, const vxsim::Simulator& sim) {
  auto args = cmd("users", sim);
  args.insert(args.begin() + 1, {"import", file.string()});
  return args;
}

// One round-trip form. name becomes the test's suffix. batch is the expected write path, not an
// input: it follows from the firmware.
struct RoundTrip {
  const char* name;
  bool stringIds;
  const char* firmware;
  const char* format;
  bool batch;
};

class ImportRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Exports 80 users from one simulator, imports the file into a fresh one with the same
// personality, then exports again and demands byte-identical output. Any field lost or reformatted
// on the way breaks the last comparison.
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
  // The batch path sends exactly one APPLY_BUFFER and no per-user writes. The one-by-one path
  // sends exactly 80 USER_WRQ, one per user.
  EXPECT_EQ(target.count(CMD_APPLY_BUFFER), c.batch ? 1u : 0u);
  EXPECT_EQ(target.count(CMD_USER_WRQ), c.batch ? 0u : 80u);
  if (c.batch) {
    EXPECT_GE(target.count(CMD_ENABLEDEVICE), 1u) << "a batch leaves the terminal disabled";
  }

  const Outcome back = runVx(cmd("users", target, {"--format", c.format}));
  ASSERT_EQ(back.code, 0) << back.err;
  // Comparing the whole text checks every field and the row order at once, not just the user count
  // on the next line.
  EXPECT_EQ(back.out, readText(file));
  EXPECT_EQ(target.terminal().users.size(), data.users.size());
}

// The lambda names each instance after RoundTrip::name, so a failure reads as, for example,
// Forms/ImportRoundTrip.ExportedUsersReadBackTheSameFromAnEmptyTerminal/Pin2Csv.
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
  // A valid row. time_zones holds four semicolon-separated values, and the "five time zones" case
  // fails because it has one too many.
  const std::string good = "1,7,Ann,,0,0,1,1,-1;0;0;0,,\n";
  struct Case {
    const char* what;
    bool stringIds;
    std::string text;
    const char* says;
  } cases[] = {
      {"privilege not a number", false, header + good + "2,8,Bob,,0,x,1,1,,,\n", "line 3: privilege"},
      {"name too long", false, header + "2,8,Bobby Tables,,0,0,1,1,,,\n", "line 2: name is longer than the terminal's 8"},
      {"name not in the code page", false, header + "2,8,Ann\xF0\x9F\x98\x80,,0,0,1,1,,,\n",
       "line 2: name has a character that GBK lacks"},
      {"separated by semicolons", false, "number;user_id;name\n1;7;Ann\n", "line 1: unknown column \"number;user_id"},
      {"no known column", false, "id,nom\n1,Ann\n", "line 1: unknown column \"id\""},
      {"no header", false, good, "line 1: unknown column \"1\""},
      {"unknown JSON key", false, "{\"number\":1,\"nmae\":\"Ann\"}\n", "line 1: unknown column \"nmae\""},
      {"empty file", false, "", "no users in the file"},
      {"header only", false, header, "no users in the file"},
      {"number missing", false, "user_id,name\n7,Ann\n", "line 2: number is missing"},
      {"number twice", false, header + good + "1,8,Bob,,0,0,1,1,,,\n", "line 3: number 1 is also on line 2"},
      {"user ID twice", true, header + "1,A7,Ann,,0,0,1,,,1,\n2,A7,Bob,,0,0,1,,,1,\n",
       "line 3: user_id A7 is also on line 2"},
      {"PIN2 wider than the terminal's", false, header + good + "2,1234501,Bob,,0,0,1,1,,,\n",
       "line 3: user_id is longer than the terminal's 5"},
      {"ID text wider than the terminal's", true, header + "2,ABCDEF,Bob,,0,0,1,,,1,\n",
       "line 2: user_id is longer than the terminal's 5"},
      {"card beyond five bytes", false, header + "2,8,Bob,,1099511627776,0,1,1,,,\n", "line 2: card"},
      {"five time zones", false, header + "2,8,Bob,,0,0,1,1,1;2;3;4;5,,\n", "line 2: time_zones"},
      {"missing user ID", true, header + "2,,Bob,,0,0,1,,,1,1;0;0;0\n", "line 2: user_id is missing"},
      {"fields missing", false, header + "2,8,Bob\n", "line 2: 3 fields"},
      {"quote not closed", false, header + good + "2,8,\"Bob,,0,0,1,1,,,\n", "line 3: a quoted field"},
      {"not JSON", false, "{\"number\":1,\"user_id\":\"7\"}\n{oops\n", "line 2: not a JSON object"},
      {"JSON list of texts", true, "{\"user_id\":\"A\",\"shifts\":[\"1\"]}\n", "line 1: shifts must list"},
  };
  // A fresh simulator and folder per case keep every request count at zero before the import runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxsim::Simulator sim(personality(c.stringIds));
    TempDir dir;
    const fs::path file = dir.path / "users.csv";
    writeText(file, c.text);
    const Outcome o = runVx(importArgs(file, sim));
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // Including DISABLEDEVICE in the sum shows the whole file is checked before the terminal is
    // touched at all, not merely before the first user is written.
    EXPECT_EQ(sim.count(CMD_USER_WRQ) + sim.count(CMD_APPLY_BUFFER) + sim.count(CMD_DISABLEDEVICE), 0u);
  }
}

// The terminal refuses to be disabled, which the batch upload needs first. The import must then
// fail, apply nothing, store no user, and still send at least one ENABLEDEVICE.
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

// Each call must fail on its arguments (exit 2): a file that does not exist, --format given to an
// import, and no terminal named.
TEST(Import, UsageErrors) {
  vxsim::Simulator sim;
  TempDir dir;
  const fs::path file = dir.path / "users.csv";
  // A header-only file fails at run time with "no users in the file" (exit 1). Exit 2 below
  // therefore comes from the arguments alone.
  writeText(file, "number,user_id\n");
  EXPECT_EQ(runVx(importArgs(dir.path / "missing.csv", sim)).code, 2);
  auto withFormat = importArgs(file, sim);
  withFormat.insert(withFormat.end(), {"--format", "json"});
  EXPECT_EQ(runVx(withFormat).code, 2);
  EXPECT_EQ(runVx({"users", "import", file.string()}).code, 2) << "no terminal named";
}

// "-" reads the file from standard input, and the input starts with a UTF-8 byte order mark before
// the header.
TEST(Import, ByteOrderMarkAndStandardInput) {
  vxsim::Simulator sim(personality(false));
  std::istringstream input("\xEF\xBB\xBFnumber,user_id,name\n3,7,Ann\n");
  std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
  const Outcome o = runVx(importArgs("-", sim));
  // cin is restored before any ASSERT can return early; otherwise cin would keep pointing at the
  // destroyed istringstream.
  std::cin.rdbuf(saved);
  ASSERT_EQ(o.code, 0) << o.err;
  ASSERT_EQ(sim.terminal().users.size(), 1u);
  EXPECT_EQ(sim.terminal().users[0].number, 3) << "the mark hid the number column";
  EXPECT_EQ(sim.terminal().users[0].pin2, 7);
}

// The terminal already gives user_id 7 to number 9, and the file gives it to number 3. Without
// --force nothing is written; with it, number 3 is added and number 9 remains, making two users.
TEST(Import, AnIdHeldByAnotherNumberNeedsForce) {
  vxsim::Simulator sim(personality(false));
  vxsim::TerminalData data;
  data.users.push_back(storedUser(9, "Eve", 7));
  sim.setTerminal(data);
  TempDir dir;
  const fs::path file = dir.path / "users.csv";
  writeText(file, "number,user_id,name\n3,7,Ann\n");
  const Outcome refused = runVx(importArgs(file, sim));
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("line 2: user_id 7 belongs to number 9 on the terminal, not 3"), std::string::npos)
      << refused.err;
  EXPECT_EQ(sim.terminal().users.size(), 1u);
  auto forced = importArgs(file, sim);
  forced.push_back("--force");
  EXPECT_EQ(runVx(forced).code, 0);
  EXPECT_EQ(sim.terminal().users.size(), 2u);
}

// Names travel in the terminal's code page: a four-character Chinese name is
// 8 bytes in GB2312 (it fits a numeric terminal's name) and 12 in UTF-8.
TEST(Import, Gb2312NamesRoundTripThroughEncoding) {
  // Runs once with numeric IDs and once with text IDs, because the two record layouts carry the
  // name differently.
  for (const bool stringIds : {false, true}) {
    SCOPED_TRACE(stringIds);
    vxsim::Simulator sim(personality(stringIds));
    TempDir dir;
    const fs::path file = dir.path / "users.csv";
    writeText(file, "number,user_id,name\n1,7,欧阳小明\n2,8,张伟\n");
    auto args = importArgs(file, sim);
    args.insert(args.end(), {"--encoding", "GB2312"});
    const Outcome o = runVx(args);
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_EQ(sim.terminal().users.size(), 2u);
    // Two GB2312 bytes per character: 张伟 is stored as four bytes, where UTF-8 would need six.
    EXPECT_EQ(sim.terminal().users[1].name, "\xD5\xC5\xCE\xB0") << "张伟 in GB2312";
    // Exporting with the same encoding converts the stored bytes back to the UTF-8 text the file
    // held.
    const Outcome back = runVx(cmd("users", sim, {"--encoding", "GB2312", "--format", "json"}));
    const auto users = jsonRecords(back.out);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].at("name"), "欧阳小明");
    EXPECT_EQ(users[1].at("name"), "张伟");
  }
}

// The lead byte fixes the sequence length: below 0x80 is 1; top bits 110 give 2, 1110 give 3,
// 11110 give 4; anything else fails. For example "\xEF\xBF\xBD": 0xEF>>4 is 14, so 3 bytes, and
// 0xBF and 0xBD both have 10 as their top bits.
bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // i + n past the end means a sequence cut off by the end of the string.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// The first name is bytes that do not convert from GBK, so the JSON export must mark them with
// U+FFFD (EF BF BD). Formula-like names stay as they are unless --no-formulas is given, which
// prefixes an apostrophe to values starting with "=", "@" or "-".
TEST(Export, AlwaysValidUtf8AndFormulasNeutralised) {
  vxsim::Simulator sim(personality(true));
  vxsim::TerminalData data;
  data.users.push_back(storedUser(1, "\xFF\xFE\xD5", 0, "1"));  // not GBK
  data.users.push_back(storedUser(2, "=HYPERLINK(1)", 0, "2"));
  data.users.push_back(storedUser(3, "@x", 0, "-3"));
  sim.setTerminal(data);
  const Outcome json = runVx(cmd("users", sim, {"--format", "json"}));
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(validUtf8(json.out)) << json.out;
  EXPECT_NE(json.out.find("\xEF\xBF\xBD"), std::string::npos) << "bytes that do not convert are marked";
  EXPECT_NE(json.out.find("\"=HYPERLINK(1)\""), std::string::npos) << "unchanged unless asked";
  // No --format here, so the export is CSV.
  const auto safe = csvRecords(runVx(cmd("users", sim, {"--no-formulas"})).out);
  ASSERT_EQ(safe.size(), 3u);
  EXPECT_EQ(safe[1].at("name"), "'=HYPERLINK(1)");
  EXPECT_EQ(safe[2].at("name"), "'@x");
  EXPECT_EQ(safe[2].at("user_id"), "'-3");
}

TEST(Import, OneByOneWritesShowProgressAndHowManyWereWritten) {
  vxsim::Simulator sim(personality(false, "Ver 5.10 Mar 01 2006"));
  TempDir dir;
  const fs::path file = dir.path / "users.csv";
  writeText(file, "number,user_id,name\n1,11,A\n2,12,B\n3,13,C\n4,14,D\n5,15,E\n");
  // The reply limited to 3 is used first; kAlways then answers every later USER_WRQ with an error.
  sim.setReply(CMD_USER_WRQ, {CMD_ACK_OK, 0, {}}, 3);
  sim.setReply(CMD_USER_WRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kAlways);
  const Outcome o = runVx(importArgs(file, sim), nullptr, true);
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("\rwriting users  3 / 5\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("writing user 14 (line 5) failed"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("3 of 5 written; run again to finish"), std::string::npos) << o.err;
}
}  // namespace
