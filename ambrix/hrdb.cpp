// Desktop attendance database: ReadHRDBv2 merges the package's three tables
// for a date range into the process-wide day records; GetHRDBv2 hands them
// out one at a time. The tables' reader lives in hrdbtables.cpp.
#include <vector>

#include "ambrix/ambrixctrl.h"
#include "ambrix/hrdbtables.h"
#include "platform/automation/runtime.h"

namespace {
using ambrixfiles::HrdbField;
using ambrixfiles::HrdbRecord;

// The merged records, the cursor on the next one, and the date bounds of the
// last read.
struct HrdbSet {
  std::vector<HrdbRecord> records;
  std::size_t cursor = 0;
};
HrdbSet hrdbSet;
ambrixfiles::DateRange dateBounds;

std::string ansi(BSTR text) { return vxa::toAnsi(text, text != nullptr ? SysStringLen(text) : 0); }
}  // namespace

SHORT CAmbrixCtrl::ReadHRDBv2(BSTR DirPath, BSTR DateFrom, BSTR DateTo, LONG* RecordSize) {
  hrdbSet = {};
  dateBounds = ambrixfiles::dateRange(ansi(DateFrom), ansi(DateTo));
  auto merged = ambrixfiles::readHrdb(ansi(DirPath), dateBounds);
  if (!merged) return kFailed;
  if (RecordSize != nullptr) *RecordSize = static_cast<LONG>(merged->size());
  if (merged->empty()) return kFailed;
  hrdbSet.records = std::move(*merged);
  return kSucceeded;
}

SHORT CAmbrixCtrl::GetHRDBv2(BSTR* EnrollNo, BSTR* EmpName, BSTR* EmpNo, BSTR* Dept, BSTR* Section, BSTR* GrpCode,
                             BSTR* Date, BSTR* DayType, BSTR* ScheCode, BSTR* ShiftNo, BSTR* In, BSTR* Break,
                             BSTR* Resume, BSTR* Out, BSTR* Ot, BSTR* Done, double* Work, double* Overtime,
                             double* DiffOt, double* Short, BSTR* LeaveType, BSTR* Remark) {
  if (hrdbSet.cursor >= hrdbSet.records.size()) return kNothingLeft;
  const HrdbRecord& r = hrdbSet.records[hrdbSet.cursor];
  using F = HrdbField;
  const std::pair<BSTR*, F> texts[] = {
      {EnrollNo, F::kBadgeNo}, {EmpName, F::kBadgeName}, {EmpNo, F::kEmpNo},     {Dept, F::kDept},
      {Section, F::kSection},  {GrpCode, F::kGrpCode},   {Date, F::kDate},       {DayType, F::kDayType},
      {ScheCode, F::kScheCode}, {ShiftNo, F::kShiftNo},  {In, F::kIn},           {Break, F::kBreak},
      {Resume, F::kResume},    {Out, F::kOut},           {Ot, F::kOt},           {Done, F::kDone},
      {LeaveType, F::kLeaveType}, {Remark, F::kRemark}};
  for (const auto& text : texts) {
    if (text.first == nullptr) continue;
    SysFreeString(*text.first);
    *text.first = vxa::ansiToBstr(r.field(text.second));
  }
  const std::pair<double*, F> numbers[] = {
      {Work, F::kWork}, {Overtime, F::kOvertime}, {DiffOt, F::kDiffOt}, {Short, F::kShort}};
  for (const auto& number : numbers)
    if (number.first != nullptr) *number.first = ambrixfiles::numberValue(r.field(number.second));
  if (++hrdbSet.cursor >= hrdbSet.records.size()) hrdbSet = {};
  return kSucceeded;
}
