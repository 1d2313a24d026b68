// The stored-data model: generated terminals are reproducible and valid, and
// terminal files keep them whole and refuse damaged ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/terminal.h"
#include "vxsdk/codec/codec.h"

namespace {
// Each instance gets its own path from the process ID and a shared counter, so several files in
// one test never collide, and the destructor deletes the file even when an ASSERT leaves the test
// early.
class TempFile {
 public:
  TempFile() : path_("/tmp/vxsim_terminal_" + std::to_string(getpid()) + "_" + std::to_string(counter_++)) {}
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void write(const vxsim::Bytes& bytes) const {
    // The ofstream opens in truncating mode, so one TempFile can be rewritten with each damaged
    // variant in turn without leftovers from a longer earlier write.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  vxsim::Bytes read() const {
    std::ifstream in(path_, std::ios::binary);
    // Reading through istreambuf_iterator takes every byte as it is, zeros and whitespace
    // included, so the copy matches the saved file exactly.
    return vxsim::Bytes(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Sixty users with two fingers each is what gives the 120 templates the first test expects.
const vxsim::TerminalRecipe kRecipe{
    .seed = 21, .users = 60, .attendance = 500, .operations = 50, .realTime = 5, .fingersPerUser = 2};

TEST(MakeTerminal, SameRecipeSameTerminalAndValidTemplates) {
  const vxsim::TerminalData a = vxsim::makeTerminal(kRecipe);
  EXPECT_EQ(a, vxsim::makeTerminal(kRecipe));
  vxsim::TerminalRecipe other = kRecipe;
  other.seed = 22;
  EXPECT_NE(a, vxsim::makeTerminal(other));
  EXPECT_EQ(a.users.size(), 60u);
  EXPECT_EQ(a.templates.size(), 120u);
  // Attendance must come out sorted by time; equal neighbouring times are allowed.
  for (std::size_t i = 1; i < a.attendance.size(); ++i) ASSERT_GE(a.attendance[i].time, a.attendance[i - 1].time);
  for (const auto& t : a.templates) {
    // Every generated template must be a Token-form template whose own length field matches the
    // bytes actually stored.
    EXPECT_EQ(vxcodec::templateForm(t.bytes), vxcodec::Form::Token);
    EXPECT_EQ(vxcodec::templateLength(t.bytes), t.bytes.size());
    EXPECT_GE(t.bytes.size(), 150u);
    EXPECT_LE(t.bytes.size(), 600u);
  }
  // A recipe asking for more users than the numbering allows is clamped rather than refused.
  EXPECT_EQ(vxsim::makeTerminal({.users = 70000}).users.size(), 65534u) << "internal numbers end at 65534";
}

// A device time (12 months of 31 days from 2000) names a day that exists.
bool realDate(std::int32_t time) {
  // Example: days 30 gives day 31 of month 1, a real date; days 61 gives 61 % 31 + 1 = 31 and 61 /
  // 31 % 12 + 1 = 2, so February 31st, which is refused.
  const int days = time / 86400;
  const int day = days % 31 + 1, month = days / 31 % 12 + 1, year = days / 372 + 2000;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule, so 2000, the first device year, counts as a leap year and accepts
  // February 29th.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Record times are real calendar times in order, and a log of millions still
// ends before the 32-bit field runs out.
TEST(MakeTerminal, RecordTimesAreRealDatesInOrderWithinTheField) {
  // The small log checks the calendar, and the two-million-record log checks that the times still
  // fit in the signed 32-bit field to the end.
  for (const std::size_t records : {std::size_t{20000}, std::size_t{2000000}}) {
    SCOPED_TRACE(records);
    const auto t = vxsim::makeTerminal({.seed = 8, .attendance = records, .operations = records / 10});
    // Starting from 0 means a time that has wrapped negative, even in the first record, is counted
    // as going backwards.
    std::int32_t before = 0;
    std::size_t unreal = 0, backwards = 0;
    for (const auto& r : t.attendance) {
      unreal += realDate(r.time) ? 0 : 1;
      backwards += r.time < before ? 1 : 0;
      before = r.time;
    }
    for (const auto& r : t.operations) unreal += realDate(r.time) ? 0 : 1;
    EXPECT_EQ(unreal, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_GT(t.attendance.back().time, t.attendance.front().time);
  }
}

TEST(TerminalFile, KeepsATerminalWholeAndRefusesDamagedFiles) {
  vxsim::TerminalData data = vxsim::makeTerminal(kRecipe);
  // Switching to the 72-byte string-ID user form checks that this form also survives a save and
  // load, not only the generated default.
  data.userForm = vxsim::UserForm::StringId72;
  TempFile file;
  ASSERT_TRUE(vxsim::saveTerminal(data, file.path()));
  EXPECT_EQ(vxsim::loadTerminal(file.path()), data);
  const vxsim::Bytes bytes = file.read();

  // Cut anywhere, or with a byte more, the file is not taken.
  TempFile damaged;
  // Lengths 0, 7 and 12 cut inside the opening bytes, the others cut inside the body or drop only
  // the last byte.
  for (std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{12}, bytes.size() / 2, bytes.size() - 1}) {
    damaged.write(vxsim::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(vxsim::loadTerminal(damaged.path())) << n;
  }
  vxsim::Bytes longer = bytes;
  longer.push_back(0);
  damaged.write(longer);
  EXPECT_FALSE(vxsim::loadTerminal(damaged.path()));
  // A count that the file cannot hold is refused before anything is allocated for it.
  vxsim::Bytes huge = bytes;
  // Four 0xFF bytes give this count field the largest 32-bit value, far more than the remaining
  // bytes could hold.
  huge[10] = huge[11] = huge[12] = huge[13] = 0xFF;
  damaged.write(huge);
  EXPECT_FALSE(vxsim::loadTerminal(damaged.path()));
  vxsim::Bytes badForm = bytes;
  // A form byte of 9 must make loadTerminal fail even though the length and counts are still
  // right.
  badForm[8] = 9;
  damaged.write(badForm);
  EXPECT_FALSE(vxsim::loadTerminal(damaged.path()));
  // A path in a missing directory makes both loading and saving fail instead of throwing.
  EXPECT_FALSE(vxsim::loadTerminal("/nonexistent/terminal.vxt"));
  EXPECT_FALSE(vxsim::saveTerminal(data, "/nonexistent/terminal.vxt"));
}
}  // namespace
