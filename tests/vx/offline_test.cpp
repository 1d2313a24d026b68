// vx offline users|templates and vx hrdb: files without a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../ambrix/tables.h"
#include "vx_fixture.h"

using namespace vxtest;
using ambrixtest::Folder;

namespace {

// Reads the whole file as raw bytes so that the ISO-8859-1 name can be searched unchanged.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same CSV is written in both record layouts. Two users take 56 bytes (28 each) in the numeric
// layout and 144 (72 each) with --text-ids.
TEST(Offline, UsersGoThroughCsvAndBackInBothLayouts) {
  Folder folder;
  const std::string csv =
      "number,name,password,privilege,group,time_zones,card\n"
      "17,Ann,12,3,2,1:2:3,65541\n"
      "18,Zo\xC3\xA9,,0,1,,0\n";
  std::ofstream(folder / "in.csv") << csv;
  for (bool textIds : {false, true}) {
    std::vector<std::string> args{"offline", "users", folder / "users.dat", "--write", folder / "in.csv",
                                  "--encoding", "ISO-8859-1"};
    if (textIds) args.push_back("--text-ids");
    const Outcome written = runVx(args);
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(fs::file_size(folder / "users.dat"), textIds ? 144u : 56u);
    const std::string file = slurp(folder / "users.dat");
    // é is stored as the single byte 0xE9 of ISO-8859-1, not as its two UTF-8 bytes.
    EXPECT_NE(file.find("Zo\xE9"), std::string::npos);  // in the file's code page

    const Outcome read = runVx({"offline", "users", folder / "users.dat", "--encoding", "ISO-8859-1"});
    ASSERT_EQ(read.code, 0) << read.err;
    // The 28-byte record keeps the card only up to its first zero byte.
    EXPECT_EQ(read.out, textIds ? csv
                                : "number,name,password,privilege,group,time_zones,card\n"
                                  "17,Ann,12,3,2,1:2:3,5\n"
                                  "18,Zo\xC3\xA9,,0,1,,0\n");
  }
  // Reads the file the last loop pass wrote, which is the text-ID layout, so the card is still
  // 65541.
  const Outcome json = runVx({"offline", "users", folder / "users.dat", "--format", "json", "--encoding", "ISO-8859-1"});
  EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
            R"({"number":17,"name":"Ann","password":"12","privilege":3,"group":2,"time_zones":"1:2:3","card":65541})");
}

// Each template record takes 608 bytes, whatever its length. An empty template is accepted and
// reads back as an empty field.
TEST(Offline, TemplatesGoThroughJsonAndBack) {
  Folder folder;
  std::ofstream(folder / "in.json") << R"({"number":17,"finger":3,"template":"QUI="})" << "\n"
                                    << R"({"number":18,"finger":0,"template":""})" << "\n";
  ASSERT_EQ(runVx({"offline", "templates", folder / "t.dat", "--write", folder / "in.json"}).code, 0);
  EXPECT_EQ(fs::file_size(folder / "t.dat"), 2u * 608);
  const Outcome read = runVx({"offline", "templates", folder / "t.dat"});
  EXPECT_EQ(read.out, "number,finger,template\n17,3,QUI=\n18,0,\n");
}

// Every bad users file exits 1, quotes the line or column, and leaves out.dat uncreated. "QUI"
// fails the base64 check for its missing padding and "QU!=" for the "!". A missing input file
// exits 1, while --text-ids with templates and the unknown kind "groups" are usage errors (exit
// 2).
TEST(Offline, BadRowsNameTheLineAndWriteNothing) {
  Folder folder;
  const std::pair<const char*, std::string> users[] = {
      {"number,name,privilege\n1,Ann,4\n", "line 2: privilege must be a whole number from 0 to 3"},
      {"number,name\n1,Alexandrina\n", "line 2: name is longer than 8 bytes"},
      {"name\nAnn\n", "line 2: number is missing"},
      {"number,nickname\n1,A\n", "unknown column \"nickname\""},
      {"number,group,time_zones\n1,16,1:2:3\n", "line 2: group must be a whole number from 0 to 15"},
  };
  for (const auto& [rows, message] : users) {
    std::ofstream(folder / "in.csv") << rows;
    const Outcome o = runVx({"offline", "users", folder / "out.dat", "--write", folder / "in.csv"});
    EXPECT_EQ(o.code, 1) << rows;
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(folder / "out.dat"));
  }
  for (const char* rows : {"number,finger,template\n1,0,QUI\n", "number,finger,template\n1,0,QU!=\n"}) {
    std::ofstream(folder / "in.csv") << rows;
    const Outcome o = runVx({"offline", "templates", folder / "out.dat", "--write", folder / "in.csv"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("line 2: template is not base64"), std::string::npos) << o.err;
  }
  EXPECT_EQ(runVx({"offline", "users", folder / "missing.dat"}).code, 1);
  EXPECT_EQ(runVx({"offline", "templates", folder / "t.dat", "--text-ids", "--write", "-"}).code, 2);
  EXPECT_EQ(runVx({"offline", "groups", folder / "t.dat"}).code, 2);
}

TEST(Hrdb, MergedDayRecordsAsCsvAndJson) {
  AMBRIX_NEED_DBF_WRITER();
  Folder folder;
  ASSERT_TRUE(ambrixtest::writeTables(folder, R"json({
    "attend.dbf": {"fields": "BADGENO C(6); DATE D; SHIFTNO C(1); WORK N(6,2); REMARK C(20)",
      "rows": [["1001", "20080102", "1", 8.5, "=late"], ["1002", "20080301", "1", 4, ""]]},
    "history.dbf": {"fields": "BADGENO C(6); DATE D; SHIFTNO C(1); WORK N(6,2)",
      "rows": [["1001", "20080101", "1", 3]]},
    "badge.dbf": {"fields": "BADGENO C(6); BADGENAME C(40); DEPT C(30)", "rows": [["1001", "Ann", "Sales"]]}})json"));
  // The January range keeps badge 1001's two days, one from history.dbf and one from attend.dbf,
  // and drops 1002's March day. That gives a header plus two rows, ordered by date.
  const Outcome csv = runVx({"hrdb", folder.path().string(), "--from", "20080101", "--to", "20080131", "--no-formulas"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  const auto rows = parseCsv(csv.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 22u);
  EXPECT_EQ(rows[1][0], "1001");
  EXPECT_EQ(rows[1][1], "Ann");
  EXPECT_EQ(rows[1][3], "Sales");
  EXPECT_EQ(rows[1][6], "20080101");
  EXPECT_EQ(rows[1][16], "3");
  // Column 16 is the work hours, and column 21 the remark with its leading "=" neutralised by
  // --no-formulas.
  EXPECT_EQ(rows[2][16], "8.5");
  EXPECT_EQ(rows[2][21], "'=late");

  // Without a range, badge 1002 appears too. It has no badge.dbf row, so its name and employee
  // number come out empty.
  const Outcome json = runVx({"hrdb", folder.path().string(), "--format", "json"});
  ASSERT_EQ(json.code, 0);
  EXPECT_NE(json.out.find(R"("badge":"1002","name":"","employee_number":"")"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("work":4,)"), std::string::npos);

  // --from takes YYYYMMDD; a dashed date is a usage error.
  EXPECT_EQ(runVx({"hrdb", folder.path().string(), "--from", "2008-01-01"}).code, 2);
  // With history.dbf gone, the tables cannot all be read and the command exits 1.
  fs::remove(folder.path() / "history.dbf");
  const Outcome missing = runVx({"hrdb", folder.path().string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot all be read"), std::string::npos);
}

}  // namespace
