// The control's offline file and desktop database methods through
// IDispatch: what a host sees of the collections' cycle and of the merged
// day records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host.h"
#include "tables.h"

using namespace ambrixtest;
namespace fs = std::filesystem;

namespace {

namespace offline {
// These DISPIDs go straight to IDispatch::Invoke, so each one has to match the control's member
// table; the host's id namespace holds only the device methods.
constexpr DISPID ReadUserFile = 1, GetUserFileData = 2, WriteUserFile = 4, ReadTemplateFile = 5,
                 GetTemplateFileData = 6, PutTemplateFileData = 7, WriteTemplateFile = 8, ReadHRDBv2 = 62,
                 GetHRDBv2 = 63, GetUserFileDataCard = 82, PutUserFileDataCard = 83, SSR_PutUserFileDataCard = 86,
                 SSR_WriteUserFile = 87;
}

// The host's ref overloads cover LONG, Text and VARIANT_BOOL but not double; this one fills
// GetHRDBv2's four numeric by-reference slots. Declared in this unnamed namespace, it would hide
// the host's overloads from unqualified lookup, which is why the using-declaration below brings
// them back into one overload set.
VARIANT ref(double* target) {
  VARIANT v{};
  v.vt = VT_BYREF | VT_R8;
  v.pdblVal = target;
  return v;
}
using ambrixtest::ref;

// Members are built in declaration order: the registry first, so the control's ProgID lookup finds
// the registration. They are destroyed in reverse, so the control is released before the registry
// goes away.
class AmbrixOffline : public ::testing::Test {
 protected:
  TemporaryRegistry registry;
  Control control;
  Folder folder;

  // Arguments follow the member table's order and end with the card and the collection's size;
  // with size 2, a third put in a row answers -4.
  SHORT putUser(DISPID id, LONG number, const char* name, LONG card, LONG size) {
    Text n(name), password("12"), zones("1:2:3");
    return control.method(id, {i4(number), bstr(n), bstr(password), i4(3), i4(2), bstr(zones), i4(card), i4(size)});
  }
  // One day record: its 18 texts and 4 numbers; the result of the call.
  SHORT getDay(std::vector<std::string>* texts = nullptr, double* work = nullptr) {
    // Eighteen Texts receive the returned strings and free them on destruction. The vector is
    // sized once and never grows, so the BSTR addresses passed by reference stay valid for the
    // whole call.
    std::vector<Text> t(18);
    double numbers[4] = {};
    std::vector<VARIANT> args;
    // Arguments go in GetHRDBv2's order: sixteen texts, four doubles, then two more texts, 22 in
    // all; call reverses them for Invoke.
    for (int i = 0; i < 16; ++i) args.push_back(ref(t[i]));
    for (double& n : numbers) args.push_back(ref(&n));
    args.push_back(ref(t[16]));
    args.push_back(ref(t[17]));
    // method takes only an initializer_list, so the built vector goes through call, and the status
    // check that method would make is repeated here.
    const Outcome out = control.call(offline::GetHRDBv2, args);
    EXPECT_EQ(out.status, S_OK);
    if (texts != nullptr)
      for (const Text& x : t) texts->push_back(x.str());
    // Only the first number is handed back; the day test expects the WORK value there.
    if (work != nullptr) *work = numbers[0];
    return out.result;
  }
};

TEST_F(AmbrixOffline, ComposeWriteReadAndHandOutUsers) {
  Text path(folder / "users.dat");
  // Capacity 2 takes Ann and Bob and refuses Cy, so the file holds two 28-byte records, 56 bytes.
  EXPECT_EQ(putUser(offline::PutUserFileDataCard, 17, "Ann", 65541, 2), 0);
  EXPECT_EQ(putUser(offline::PutUserFileDataCard, 18, "Bob", 0, 2), 0);
  EXPECT_EQ(putUser(offline::PutUserFileDataCard, 19, "Cy", 0, 2), -4);
  ASSERT_EQ(control.method(offline::WriteUserFile, {bstr(path)}), 0);
  EXPECT_EQ(control.method(offline::WriteUserFile, {bstr(path)}), -2);  // written and gone
  EXPECT_EQ(fs::file_size(path.str()), 56u);

  ASSERT_EQ(control.method(offline::ReadUserFile, {bstr(path)}), 0);
  LONG number = 0, privilege = 0, group = 0, card = 0;
  Text name, password, zones;
  auto get = [&] {
    return control.method(offline::GetUserFileDataCard, {ref(&number), ref(name), ref(password), ref(&privilege),
                                                          ref(&group), ref(zones), ref(&card)});
  };
  ASSERT_EQ(get(), 0);
  EXPECT_EQ(number, 17);
  // The name comes back padded to its 8-byte field and the password to 5; the card 65541 comes
  // back as 5 because the short record's card ends at its first zero byte.
  EXPECT_EQ(name.str(), "Ann     ");
  EXPECT_EQ(password.str(), "12   ");
  EXPECT_EQ(privilege, 3);
  EXPECT_EQ(group, 2);
  EXPECT_EQ(zones.str(), "1:2:3");
  EXPECT_EQ(card, 5);
  ASSERT_EQ(get(), 0);
  EXPECT_EQ(number, 18);
  // Both records have been handed out, so the third get answers -2.
  EXPECT_EQ(get(), -2);
  // A size of 0 is refused with -3, as put(0, …) is refused in the codec tests.
  EXPECT_EQ(putUser(offline::PutUserFileDataCard, 17, "Ann", 0, 0), -3);
}

TEST_F(AmbrixOffline, A504ByteFileOfTextIdUsersIsHandedOutByTheShortGetter) {
  Text path(folder / "ssr.dat");
  // Seven 72-byte records make 504 bytes. The short getter still hands out all seven, with names
  // padded to the long record's 24 characters.
  for (LONG n = 1; n <= 7; ++n) ASSERT_EQ(putUser(offline::SSR_PutUserFileDataCard, n, "Ann", 65541, 7), 0);
  ASSERT_EQ(control.method(offline::SSR_WriteUserFile, {bstr(path)}), 0);
  ASSERT_EQ(fs::file_size(path.str()), 504u);
  ASSERT_EQ(control.method(offline::ReadUserFile, {bstr(path)}), 0);
  LONG number = 0, privilege = 0, group = 0;
  Text name, password, zones;
  int handed = 0;
  while (control.method(offline::GetUserFileData,
                        {ref(&number), ref(name), ref(password), ref(&privilege), ref(&group), ref(zones)}) == 0) {
    ++handed;
    EXPECT_EQ(number, handed);
    EXPECT_EQ(name.str(), "Ann" + std::string(21, ' '));
  }
  EXPECT_EQ(handed, 7);
  Text missing(folder / "missing.dat");
  EXPECT_EQ(control.method(offline::ReadUserFile, {bstr(missing)}), -1);
}

TEST_F(AmbrixOffline, TemplatesRoundTrip) {
  Text path(folder / "templates.dat"), data("QUI="), empty("");
  // "QUI=" is base64 for the two bytes A and B. The record stores the decoded bytes and
  // GetTemplateFileData encodes them again, so the text comes back unchanged.
  ASSERT_EQ(control.method(offline::PutTemplateFileData, {i4(17), i4(3), bstr(data), i4(2)}), 0);
  ASSERT_EQ(control.method(offline::PutTemplateFileData, {i4(18), i4(0), bstr(empty), i4(2)}), 0);
  ASSERT_EQ(control.method(offline::WriteTemplateFile, {bstr(path)}), 0);
  // Each template record is 608 bytes whatever its data, so two records make 1216.
  EXPECT_EQ(fs::file_size(path.str()), 2u * 608);
  ASSERT_EQ(control.method(offline::ReadTemplateFile, {bstr(path)}), 0);
  LONG number = 0, finger = 0;
  Text back;
  ASSERT_EQ(control.method(offline::GetTemplateFileData, {ref(&number), ref(&finger), ref(back)}), 0);
  EXPECT_EQ(number, 17);
  EXPECT_EQ(finger, 3);
  EXPECT_EQ(back.str(), "QUI=");
  ASSERT_EQ(control.method(offline::GetTemplateFileData, {ref(&number), ref(&finger), ref(back)}), 0);
  EXPECT_EQ(back.str(), "");
  EXPECT_EQ(control.method(offline::GetTemplateFileData, {ref(&number), ref(&finger), ref(back)}), -2);
}

TEST_F(AmbrixOffline, DayRecordsAreCountedHandedOutAndGoneAfterAFailedRead) {
  AMBRIX_NEED_DBF_WRITER();
  ASSERT_TRUE(writeTables(folder, R"json({
    "attend.dbf": {"fields": "BADGENO C(6); DATE D; SHIFTNO C(1); WORK N(6,2)",
      "rows": [["1001", "20080102", "1", 8.5], ["1002", "20080103", "1", 4], ["1001", "19991231", "1", 1]]},
    "history.dbf": {"fields": "BADGENO C(6); DATE D; SHIFTNO C(1); WORK N(6,2)",
      "rows": [["1001", "20080102", "1", 2], ["1001", "20080101", "1", 3]]},
    "badge.dbf": {"fields": "BADGENO C(6); BADGENAME C(40)", "rows": [["1001", "Ann"]]}})json"));
  // From 20000101 with an empty to leaves the range open upward. Attendance's 1999 row falls below
  // it, and history's 1001/20080102/1 row is dropped because attendance has the same badge, date
  // and shift. That leaves history's 20080101 row and two attendance rows: 3.
  Text dir(folder.path().string()), from("20000101"), to("");
  LONG size = -7;
  ASSERT_EQ(control.method(offline::ReadHRDBv2, {bstr(dir), bstr(from), bstr(to), ref(&size)}), 0);
  EXPECT_EQ(size, 3);
  std::vector<std::string> first;
  double work = 0;
  ASSERT_EQ(getDay(&first, &work), 0);
  EXPECT_EQ(first[0], "1001  ");
  EXPECT_EQ(first[1], "Ann" + std::string(37, ' '));
  EXPECT_EQ(first[6], "20080101");  // history first
  EXPECT_EQ(work, 3.0);
  int handed = 1;
  while (getDay() == 0) ++handed;
  // handed starts at 1 for the record already read, so it must reach the reported size.
  EXPECT_EQ(handed, size);

  ASSERT_EQ(control.method(offline::ReadHRDBv2, {bstr(dir), bstr(from), bstr(to), ref(&size)}), 0);
  // The second read succeeded, so records are loaded. With badge.dbf gone the third read fails,
  // leaves size untouched and drops what the second read loaded.
  fs::remove(folder.path() / "badge.dbf");
  size = -7;
  EXPECT_EQ(control.method(offline::ReadHRDBv2, {bstr(dir), bstr(from), bstr(to), ref(&size)}), -1);
  EXPECT_EQ(size, -7);
  EXPECT_EQ(getDay(), -2);  // the earlier records are gone
}

}  // namespace
