/*
 * Runs one attendance report: it opens the engine's work and input files, lets the run calculate
 * either every user in the list or the single user with the requested ID over the encoded start
 * and end times, then writes the chosen HTML page from the stored rule and the run's inputs. Every
 * return after the Run is built goes through stop, so finishRun follows prepareRun on each path.
 * saveDataSet separately replaces a file with a caller's byte buffer.
 */
#include "vxsdk/report/entry.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/bytes.h"
#include "vxsdk/report/calc.h"
#include "vxsdk/report/devtime.h"
#include "vxsdk/report/html.h"

namespace vxreport {

namespace {

std::int32_t deviceTime(const ReportTime& t) {
  return encodeDeviceTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

constexpr std::size_t kUserSize = IdUserRecord::kSize;

// The user number is the little-endian 16-bit value at the start of each user record, the same
// offset IdUserRecord::decode reads.
std::uint16_t userNumberAt(std::span<const std::uint8_t> records, std::size_t at) { return vxbytes::u16(records, at); }

// Offset of the first whole record whose user ID equals the text, or npos.
std::size_t findUserId(std::span<const std::uint8_t> records, const std::string& userId) {
  // Offset 48 with width 24 is the user ID field of IdUserRecord, so this must stay in step with
  // that codec; a trailing partial record is never compared, and the first match wins.
  for (std::size_t at = 0; at + kUserSize <= records.size(); at += kUserSize)
    if (vxbytes::text(records, at + 48, 24) == userId) return at;
  return std::string::npos;
}

}  // namespace

int runReport(const ReportRequest& q, UserList* users, const DownloadUsers& downloadUsers) {
  Run run(openEngineFiles(EnginePaths{q.workDirectory, q.ruleFile, q.logFile, q.userFile, q.departmentFile,
                                      q.shiftFile}));
  run.prepareRun();
  const std::int32_t start = deviceTime(q.start), end = deviceTime(q.end);

  auto stop = [&](int result) {
    run.finishRun();
    return result;
  };
  // A null user list fails with -1 before any calculation; finishRun still runs.
  if (!users) return stop(-1);
  if (q.userId.empty()) {
    if (users->records.empty()) {
      // The download callback counts as successful only when it returns exactly 1; a missing
      // callback or any other result gives -2, and a download that still leaves no records gives
      // 0.
      if (!downloadUsers || downloadUsers(*users) != 1) return stop(-2);
      if (users->records.empty()) return stop(0);
    }
    const auto records = users->records;
    // Calculation resumes at the list's cursor, clamped to the data size; with two 72-byte records
    // and cursor 72 only the second user is calculated. The cursor moves past each user as soon as
    // that user is done.
    std::size_t at = std::min(users->cursor, records.size());
    for (; at + kUserSize <= records.size(); at += kUserSize) {
      run.calculateUser(userNumberAt(records, at), start, end);
      users->cursor = at + kUserSize;
    }
    // The cursor ends at the full data size, past any trailing partial record, so a repeated call
    // on the same list calculates nobody until the cursor is reset.
    users->cursor = records.size();
  } else {
    const std::size_t at = findUserId(users->records, q.userId);
    if (at == std::string::npos) return stop(0);
    run.calculateUser(userNumberAt(users->records, at), start, end);
  }

  // The writers' own copy of the rule record, read as stored.
  std::array<std::uint8_t, AttRuleRecord::kSize> ruleBytes{};
  // readPrefix zero-fills first, so a rule file shorter than the record leaves the missing fields
  // zero.
  run.files().rule.readPrefix(ruleBytes);
  const AttRuleRecord rule = AttRuleRecord::decode(ruleBytes);
  const ReportContext context{run.inputs(), rule, start, end};

  // Kinds 1, 2 and 3 choose the punch listing, the exception page and the statistics page; only
  // these kinds recreate the output file.
  if (q.reportKind >= 1 && q.reportKind <= 3) {
    File out = createEmpty(q.outputFile);
    if (q.reportKind == 1)
      writePunchListing(out.get(), context, q.label);
    else if (q.reportKind == 2)
      writeExceptionReport(out.get(), context, run.files().periods);
    else
      writeStatisticsReport(out.get(), context, run.files().totals);
  } else {
    std::fputs("maybe I finish it", stdout);
  }
  return stop(1);
}

// Returns 0 for empty data or a kind outside 1 to 5, checked before the name; -2 for an empty
// name, a failed open, a short write or a failed close; 1 when every byte was written and the file
// closed.
int saveDataSet(const std::string& fileName, std::span<const std::uint8_t> data, std::int32_t dataKind) {
  if (data.empty() || dataKind < 1 || dataKind > 5) return 0;
  if (fileName.empty()) return -2;
  std::remove(fileName.c_str());
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (!f) return -2;
  const bool whole = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  const bool closed = std::fclose(f) == 0;
  return whole && closed ? 1 : -2;
}

}  // namespace vxreport
