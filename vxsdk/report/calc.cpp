/*
 * Runs the attendance calculation for one user at a time. `prepareRun` loads the rule and the
 * inputs. Each `calculateUser` selects the user's punches, sorts them, turns the user's four shift
 * slots into work periods, and merges the punches with a stream of check points, two per period,
 * in `merge`. During the merge, `compare` gives each punch one of three verdicts: take it, handle
 * it as extra, or pass over the check point. `openPeriod` and `closePeriod` keep at most one
 * period record open at a time. Each closed period is written and added to `totals_`, which is
 * appended once per scheduled user.
 */
#include "vxsdk/report/calc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vxreport {

namespace {

// These chars are both the kinds of check points and the expected-kind byte written with each
// classified punch.
constexpr char kIn = 'I';
constexpr char kOut = 'O';

// Keeps the low 32 bits, so device times and durations stored in records are truncated, not
// clamped.
std::int32_t i32(std::int64_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t u32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

// Adds to a 32-bit counter with wrap-around, as the stored totals do.
void addTo(std::int32_t& total, std::int64_t v) { total = static_cast<std::int32_t>(u32(total) + u32(v)); }

}  // namespace

// A non-finite sum, for example from infinite `units`, leaves the total unchanged. Example: total
// 4294967000 plus 60 minutes × 0.5 × 60 = 1800 gives 4294968800, which wraps to 1504.
std::uint32_t addUnitSeconds(std::uint32_t total, std::uint32_t workUnitMinutes, float units) {
  double sum = static_cast<double>(total) + static_cast<double>(workUnitMinutes) * static_cast<double>(units) * 60.0;
  if (!std::isfinite(sum)) return total;
  // `fmod` keeps the sign of a negative sum, so the next line brings it back into [0, 2^32).
  sum = std::fmod(std::trunc(sum), 4294967296.0);
  if (sum < 0) sum += 4294967296.0;
  return static_cast<std::uint32_t>(sum);
}

float shiftUnits(std::int64_t length, std::uint32_t workUnitMinutes) {
  // The product is computed in 32-bit unsigned arithmetic. The division is integral, so 5400 s
  // with a 60-minute unit gives 1.0, not 1.5.
  const std::uint32_t unit = workUnitMinutes * 60u;
  if (unit == 0) return 0.0f;
  return static_cast<float>(u32(length) / unit);
}

void Run::prepareRun() {
  std::array<std::uint8_t, AttRuleRecord::kSize> bytes{};
  files_.rule.readPrefix(bytes);
  // Two bytes of the rule record are cleared before decoding, so they never reach `rule_`.
  bytes[100] = 0;
  bytes[101] = 0;
  rule_ = AttRuleRecord::decode(bytes);

  const std::int64_t limit = static_cast<std::int64_t>(rule_.exceptionLimitMinutes) * 60;
  // Rule A pairs 'i'/'o' punches with reason 5 and type 1 or 0. Rule B pairs '0'/'1' with reason 4
  // and type 3 or 2. Each is active when its rule field is nonzero. The limit is widened to 64
  // bits before multiplying.
  exceptionRules_[0] = ExceptionRule{rule_.exceptionRuleA != 0, 'i', 'o', 5, rule_.exceptionRuleA == 1 ? 1 : 0, limit};
  exceptionRules_[1] = ExceptionRule{rule_.exceptionRuleB != 0, '0', '1', 4, rule_.exceptionRuleB == 2 ? 3 : 2, limit};

  inputs_.load(files_);
  exceptionsByUser_.clear();
  // `kMaxPunchesPerUser` also caps how many punches `calculateUser` keeps, so this reservation
  // covers every user of the run.
  punches_.reserve(kMaxPunchesPerUser);
  periodOpen_ = false;
  totals_ = UserTotalsRecord{};
}

void Run::finishRun() {
  punches_ = {};
  periods_ = {};
  exceptionsByUser_ = {};
  inputs_ = InputIndex{};
  files_ = EngineFiles{};
}

void Run::calculateUser(std::int32_t userNumber, std::int32_t start, std::int32_t end) {
  std::printf("d1: %ld\td2: %ld\n", static_cast<long>(start), static_cast<long>(end));
  punches_.clear();
  // The schedule reaches to the end of the day `end` falls on; the punches
  // are loaded over the same range, so the last day is not taken as missed.
  rangeStart_ = start;
  // The range end is inclusive and lies 86399 s after `end`. Both the punch selection and
  // `buildPeriods` use it.
  rangeEnd_ = static_cast<std::int64_t>(end) + 86399;
  // Users outside the 16-bit range get no punches, so `runUser` returns at once and writes nothing
  // for them.
  if (userNumber >= 0 && userNumber <= 65535) {
    inputs_.forEachPunch(static_cast<std::uint16_t>(userNumber), [&](const Punch& p) {
      // Once 1000 punches are kept, later punches in iteration order are dropped.
      if (punches_.size() < kMaxPunchesPerUser && p.time >= start && p.time <= rangeEnd_) punches_.push_back(p);
    });
  }
  runUser(userNumber, punches_);
}

void Run::calculateUser(std::int32_t userNumber, std::int32_t start, std::int32_t end,
                        std::span<const Punch> filePunches) {
  std::printf("d1: %ld\td2: %ld\n", static_cast<long>(start), static_cast<long>(end));
  punches_.clear();
  rangeStart_ = start;
  rangeEnd_ = static_cast<std::int64_t>(end) + 86399;
  // This overload also drops times ≤ 0 and ≥ `NoMoreTime`, because `NoMoreTime` marks an empty
  // slot in the merge.
  for (const Punch& p : filePunches)
    if (punches_.size() < kMaxPunchesPerUser && p.time > 0 && p.time < NoMoreTime && p.time >= start &&
        p.time <= rangeEnd_)
      punches_.push_back(p);
  runUser(userNumber, punches_);
}

void Run::runUser(std::int32_t userNumber, std::vector<Punch>& punches) {
  // A user with no punches gets no period records and no totals record. This also guarantees
  // `merge` a non-empty `punches_`.
  if (punches.empty()) return;
  // Ascending time; a punch with the same time as an earlier one in the file goes before it.
  std::reverse(punches.begin(), punches.end());
  // Example: file order A(t=100), B(t=100) becomes B, A after the reverse, and the stable sort
  // keeps B first.
  std::stable_sort(punches.begin(), punches.end(), [](const Punch& a, const Punch& b) { return a.time < b.time; });
  std::printf("logcount: %d\n", static_cast<int>(punches.size()));

  user_ = userNumber;
  const IdUserRecord* user = inputs_.findUser(userNumber);
  // The schedule needs a known user with at least one nonzero shift slot. Without one, no totals
  // record is written.
  const bool hasSchedule =
      user && std::any_of(user->shifts.begin(), user->shifts.end(), [](std::uint16_t s) { return s != 0; });
  periods_.clear();
  if (hasSchedule) {
    buildPeriods(*user, rangeStart_);
    std::printf("after GetEasyWorkTime User: %d\n", static_cast<int>(userNumber));
  }
  std::printf("after prepare!\n");
  if (hasSchedule) {
    merge();
    // One totals record per scheduled user. The reset keeps the next user from inheriting these
    // sums.
    files_.totals.appendRecord(totals_);
    totals_ = UserTotalsRecord{};
  }
  periods_.clear();
}

void Run::buildPeriods(const IdUserRecord& user, std::int64_t start) {
  const auto& s = user.shifts;
  std::printf("user.tineszone: %d\t%d\t%d\t%d\n", s[0], s[1], s[2], s[3]);
  periods_.clear();
  // Periods are pushed day by day and slot by slot, so `periods_` is ordered by day.
  // `writeException` relies on this when it stops at the first day past the range.
  for (std::int64_t day = start; day <= rangeEnd_; day += kDay) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (s[k] == 0) continue;
      const TurnRecord* turn = inputs_.findTurn(s[k]);
      // An unknown turn skips the remaining slots of that day only.
      if (!turn) break;
      const std::int64_t S = turn->startSeconds(), E = turn->endSeconds();
      // Example: S = 28800 and E = 57600 give half = 14400. The check-in window is [14400, 43140)
      // and the check-out window is [43200, 72000). If the next slot starts at 64800, the
      // check-out window ends at 57600 + 3600 − 60 = 61140.
      const std::int64_t half = (E - S) / 2;
      WorkPeriod w;
      w.units = shiftUnits(E - S, rule_.workUnitMinutes);
      w.scheduledStart = day + S;
      w.scheduledEnd = day + E;
      w.inWindowStart = day + S - half;
      // When an earlier slot is set, the check-in window starts halfway between that turn's end
      // and this start, so adjacent windows split the gap.
      if (k > 0 && s[k - 1] != 0) {
        if (const TurnRecord* before = inputs_.findTurn(s[k - 1]))
          w.inWindowStart = day + S - (S - before->endSeconds()) / 2;
      }
      w.inWindowEnd = day + S + half - 60;
      w.outWindowStart = day + E - half;
      w.outWindowEnd = day + E + half;
      if (k < 3 && s[k + 1] != 0) {
        if (const TurnRecord* after = inputs_.findTurn(s[k + 1]))
          w.outWindowEnd = day + E + (after->startSeconds() - E) / 2 - 60;
      }
      w.shift = s[k];
      w.grace = rule_.graceMinutes;
      // The index is the period's position in `periods_`. Check points carry it back to
      // `closePeriod`.
      w.index = static_cast<std::int32_t>(periods_.size());
      periods_.push_back(w);
    }
  }
}

// ---- Streams ---------------------------------------------------------------

CheckPoint Run::generatePoint() {
  const std::size_t i = pointsGenerated_++;
  // After 2 × n calls, every call returns the terminal point with time `NoMoreTime` and index −1.
  if (i >= 2 * periods_.size()) return CheckPoint{NoMoreTime, NoMoreTime, NoMoreTime, kIn, -1};
  const WorkPeriod& w = periods_[i / 2];
  if (i % 2 == 0) return CheckPoint{w.scheduledStart, w.inWindowStart, w.inWindowEnd, kIn, w.index};
  CheckPoint c{w.scheduledEnd, w.outWindowStart, w.outWindowEnd, kOut, w.index};
  // An out window whose start lies after the point's time, or whose end lies more than a day after
  // it, is moved back one day.
  if (c.windowStart > c.time) c.windowStart -= kDay;
  if (c.windowEnd > c.time + kDay) c.windowEnd -= kDay;
  return c;
}

void Run::cutCurrentWindow() {
  // The current window ends before the next point's time. Example: with windowEnd 61140 and a next
  // point at 60000, it is cut to 59999.
  if (currentPoint_.windowEnd > nextPoint_.time) currentPoint_.windowEnd = nextPoint_.time - 1;
}

void Run::advancePoints() {
  previousPoint_ = currentPoint_;
  currentPoint_ = nextPoint_;
  // Once the terminal point becomes current, no further points are generated, and the merge stops
  // consulting `compare`.
  if (currentPoint_.time == NoMoreTime) {
    hasCurrentPoint_ = false;
    return;
  }
  nextPoint_ = generatePoint();
  cutCurrentWindow();
}

// The four slots form a sliding lookahead over `punches_`, and `readPosition_` is the index of
// `afterNext_`. Every call in `merge` passes keepPrevious only for extras, so `previous_` holds
// the last taken punch. The call returns false once the empty slot has moved into `current_`.
bool Run::advancePunches(bool keepPrevious, bool keepCurrent) {
  if (!keepPrevious) previous_ = current_;
  if (!keepCurrent) current_ = next_;
  if (next_.time == NoMoreTime) return false;
  const bool afterWasEmpty = afterNext_.time == NoMoreTime;
  next_ = afterNext_;
  if (!afterWasEmpty) {
    ++readPosition_;
    afterNext_ = readPosition_ < punches_.size() ? Slot{punches_[readPosition_].time, punches_[readPosition_].kind}
                                                 : Slot{};
  }
  return true;
}

// ---- Merge -----------------------------------------------------------------

bool Run::isExceptionKind(char kind) const {
  for (const auto& r : exceptionRules_)
    if (r.active && (kind == r.startKind || kind == r.endKind)) return true;
  return false;
}

Run::Verdict Run::compare() {
  const std::int64_t P = current_.time, N = next_.time;
  CheckPoint& C = currentPoint_;
  // A punch before the current window never matches this point.
  if (P < C.windowStart) return Verdict::Extra;
  if (C.pointKind == kOut) {
    if (P >= C.windowEnd) return Verdict::Pass;
    // This rewrites the kind of the punch after next to `kOut` unless it is `kIn`, so it is
    // changed before that punch is examined.
    if (afterNext_.kind != kIn) afterNext_.kind = kOut;
    // Example: with a check-out at 16:00 and punches at 16:05 and 16:30 in the window, 16:05 is
    // extra and 16:30 is taken. A follower within `minPunchGapMinutes` also makes the current
    // punch extra.
    const std::uint32_t gap = static_cast<std::uint32_t>(rule_.minPunchGapMinutes) * 60u;
    // Of several punches in the check-out window the last is taken.
    if (N < C.windowEnd || N < C.time || u32(N) < u32(P) + gap) return Verdict::Extra;
  }
  if (P >= C.windowEnd) return Verdict::Pass;
  // Exception kinds are never taken as check points. `handleExtra` pairs them instead.
  if (isExceptionKind(current_.kind)) return Verdict::Extra;
  // Kind repair: a punch whose follower still lies in this window keeps the
  // kind the schedule expects around it.
  if (N < C.windowEnd &&
      (P < previousPoint_.windowEnd || (P < C.time && next_.kind != current_.kind))) {
    // This rewrites the kinds of the two slots only, not the stored punches.
    next_.kind = C.pointKind;
    current_.kind = previousPoint_.pointKind;
  }
  // A punch inside the next point's window, followed by a punch after that point, is left for the
  // next point with that point's kind.
  if (P > nextPoint_.windowStart && N > nextPoint_.time) {
    current_.kind = nextPoint_.pointKind;
    return Verdict::Pass;
  }
  return Verdict::Take;
}

void Run::merge() {
  previous_ = Slot{0, 0};
  // `runUser` has already returned for an empty punch list, so `punches_[0]` exists.
  // `readPosition_` must match `afterNext_`.
  current_ = Slot{punches_[0].time, punches_[0].kind};
  next_ = punches_.size() > 1 ? Slot{punches_[1].time, punches_[1].kind} : Slot{};
  afterNext_ = punches_.size() > 2 ? Slot{punches_[2].time, punches_[2].kind} : Slot{};
  readPosition_ = 2;

  pointsGenerated_ = 0;
  previousPoint_ = CheckPoint{0, 0, 0, kOut, -2};
  currentPoint_ = generatePoint();
  hasCurrentPoint_ = currentPoint_.time != NoMoreTime;
  nextPoint_ = hasCurrentPoint_ ? generatePoint() : currentPoint_;
  if (hasCurrentPoint_) cutCurrentWindow();
  periodOpen_ = false;

  bool more = true;
  while (more) {
    // Without periods, or after the last check point, every remaining punch goes through
    // `handleExtra`.
    if (!hasCurrentPoint_) {
      handleExtra();
      more = advancePunches(true, false);
      continue;
    }
    switch (compare()) {
      case Verdict::Pass:
        // A passed check-in still opens its period, which then closes without a check-in time.
        if (currentPoint_.pointKind == kIn) openPeriod(currentPoint_.periodIndex);
        advancePoints();
        break;
      case Verdict::Take:
        takePunch();
        more = advancePunches(false, false);
        advancePoints();
        break;
      case Verdict::Extra:
        handleExtra();
        more = advancePunches(true, false);
        break;
    }
  }
  // Periods whose points outlast the punches are still opened, so that `closePeriod` records them
  // as absent.
  while (hasCurrentPoint_) {
    if (currentPoint_.pointKind == kIn) openPeriod(currentPoint_.periodIndex);
    advancePoints();
  }
  if (periodOpen_) closePeriod();
}

void Run::takePunch() {
  if (currentPoint_.pointKind == kIn) {
    openPeriod(currentPoint_.periodIndex);
    open_.checkIn = i32(current_.time);
    appendPunch(current_.time, current_.kind, kIn, 0);
  } else {
    // A check-out with no open period is written to the punch file only.
    if (periodOpen_) open_.checkOut = i32(current_.time);
    appendPunch(current_.time, current_.kind, kOut, 0);
  }
}

void Run::handleExtra() {
  for (const auto& r : exceptionRules_) {
    // A pair needs the start kind followed directly by the end kind.
    if (!r.active || current_.kind != r.startKind || next_.kind != r.endKind) continue;
    const std::int64_t gap = next_.time - current_.time;
    // The pair must end before the current check point, and 0 < gap ≤ limit.
    if (next_.time < currentPoint_.time && gap > 0 && gap <= r.limitSeconds) {
      writeException(r, current_, next_);
      // The second punch of the pair is classified by the pair's own record.
      advancePunches(true, false);
      return;
    }
  }
  // An exception-kind punch without a partner gets reason 1.
  if (isExceptionKind(current_.kind)) {
    appendPunch(current_.time, current_.kind, ' ', 1);
    return;
  }
  const std::uint32_t gap = static_cast<std::uint32_t>(rule_.minPunchGapMinutes) * 60u;
  const std::uint32_t P = u32(current_.time);
  // Reason 2 marks a punch within the gap of the last taken punch or of the next punch. Example:
  // with a gap of 300, previous at 28800 and current at 28950, 28950 < 29100 gives reason 2.
  if (P < u32(previous_.time) + gap || P > u32(next_.time) - gap)
    appendPunch(current_.time, current_.kind, ' ', 2);
  else
    appendPunch(current_.time, current_.kind, ' ', 1);
}

void Run::writeException(const ExceptionRule& rule, const Slot& first, const Slot& second) {
  ExceptionRecord x;
  x.start = i32(first.time);
  x.end = i32(second.time);
  x.type = rule.type;
  x.duration = i32(second.time - first.time);
  // Durations are clipped to the report range. A pair lying wholly outside it keeps no clipped
  // duration, overlap or units.
  const std::int64_t s = std::max(first.time, rangeStart_), e = std::min(second.time, rangeEnd_);
  if (e > s) {
    x.clippedDuration = i32(e - s);
    std::int64_t overlap = 0;
    // Each period overlapping the clipped pair adds its overlap seconds and its full units.
    for (const WorkPeriod& w : periods_) {
      std::int64_t day = dayStart(w.scheduledStart);
      if (rule_.crossMidnight != 0 && dayStart(w.scheduledEnd) > s) day += kDay;
      if (day < rangeStart_) continue;
      if (day > rangeEnd_) break;
      const std::int64_t lo = std::max(w.scheduledStart, s), hi = std::min(w.scheduledEnd, e);
      if (hi > lo) {
        overlap += hi - lo;
        x.units += w.units;
      }
    }
    x.scheduledOverlap = i32(overlap);
  }
  std::int64_t day = dayStart(first.time);
  // Under `crossMidnight`, a pair of type 0 or 1 that ends on a later day is booked to the
  // following day.
  if (rule_.crossMidnight != 0 && dayStart(second.time) > day && rule.type <= 1) day += kDay;
  x.day = i32(day);
  x.code = rule.type;
  x.userNumber = user_;
  files_.exceptions.appendRecord(x);
  // `closePeriod` only sees exceptions recorded here, which happens only when the exceptions file
  // is open.
  if (files_.exceptions.isOpen()) exceptionsByUser_[user_].push_back({x.start, x.end, x.type, x.code});

  switch (rule.type) {
    case 0: ++totals_.exception0Count; addTo(totals_.exception0Seconds, x.clippedDuration); break;
    case 1: ++totals_.exception1Count; addTo(totals_.exception1Seconds, x.clippedDuration); break;
    case 2: ++totals_.exception2Count; addTo(totals_.exception2Seconds, x.clippedDuration); break;
    // Types above 2 are all counted in the third-type totals.
    default: ++totals_.exception3Count; addTo(totals_.exception3Seconds, x.clippedDuration); break;
  }
  // Even types mark the pair 'i' 'o', odd types '0' '1'.
  const bool odd = rule.type % 2 != 0;
  appendPunch(first.time, first.kind, odd ? '0' : 'i', rule.reason);
  appendPunch(second.time, second.kind, odd ? '1' : 'o', rule.reason);
}

// ---- Periods and totals ------------------------------------------------------

void Run::openPeriod(std::int32_t periodIndex) {
  // Opening closes the previous period first, which keeps at most one period open. `closePeriod`
  // reads a check-in or check-out of 0 as not punched.
  if (periodOpen_) closePeriod();
  open_ = PeriodRecord{};
  open_.userNumber = user_;
  open_.periodIndex = periodIndex;
  periodOpen_ = true;
}

void applyExceptions(PeriodRecord& r, std::int64_t a, std::int64_t b, std::span<const ExceptionSpan> exceptions) {
  for (const ExceptionSpan& x : exceptions) {
    // A code of −1 is skipped before the type fallback is considered.
    if (x.code == -1) continue;
    const std::int32_t code = x.code != 0 ? x.code : x.type;
    if (code == 0) continue;
    const std::int64_t s = x.start, e = x.end;
    if (s <= a && e >= b) {
      r.exceptionCode = static_cast<std::uint8_t>(code);
      r.inState = r.outState = 2;
      r.lateSeconds = r.earlySeconds = 0;
      r.absent = 2;
      return;
    }
    // For partial cover, the first exception found sets `exceptionCode`. Example: period
    // 08:00–16:00 and exception 07:00–10:00 set `inState` to 2 and clear late. An exception lying
    // strictly inside the period changes nothing.
    if (s <= a && a <= e && e < b) {
      r.inState = 2;
      r.lateSeconds = 0;
      if (r.exceptionCode == 0) r.exceptionCode = static_cast<std::uint8_t>(code);
    } else if (a < s && s <= b && e >= b) {
      r.outState = 2;
      r.earlySeconds = 0;
      if (r.exceptionCode == 0) r.exceptionCode = static_cast<std::uint8_t>(code);
    }
  }
}

void Run::closePeriod() {
  PeriodRecord& r = open_;
  periodOpen_ = false;
  // The terminal index −1, or any out-of-range index, drops the record unwritten and untotalled.
  if (r.periodIndex < 0 || static_cast<std::size_t>(r.periodIndex) >= periods_.size()) return;
  const WorkPeriod& w = periods_[static_cast<std::size_t>(r.periodIndex)];
  r.shift = static_cast<std::uint8_t>(w.shift);
  r.scheduledStart = i32(w.scheduledStart);
  r.scheduledEnd = i32(w.scheduledEnd);
  r.units = w.units;
  std::int64_t day = dayStart(w.scheduledStart);
  if (rule_.crossMidnight != 0 && dayStart(w.scheduledEnd) > day) day += kDay;
  r.day = i32(day);

  const std::int64_t grace = static_cast<std::int64_t>(w.grace) * 60;
  // States are 0 for punched, 1 for missing, and 2 for not required or excused.
  if (r.checkIn == 0 && r.checkOut == 0) {
    r.absent = 1;
    r.inState = r.outState = 2;
  } else {
    if (r.checkIn != 0) {
      r.inState = 0;
      const std::int64_t late = r.checkIn - w.scheduledStart;
      // Once grace is exceeded, the whole lateness counts. With 5 minutes of grace, 240 s late
      // gives 0, and 600 s late gives 600.
      if (late > grace) r.lateSeconds = i32(late);
    } else {
      r.inState = 1;
    }
    if (r.checkOut != 0) {
      r.outState = 0;
      const std::int64_t early = w.scheduledEnd - r.checkOut;
      if (early > 0 && early > grace) r.earlySeconds = i32(early);
    } else {
      r.outState = 1;
    }
  }
  r.inRequired = r.outRequired = 1;
  // Exceptions are looked up only when something is off or a state is not 2.
  if (r.lateSeconds != 0 || r.earlySeconds != 0 || r.absent != 0 || r.inState != 2 || r.outState != 2) {
    const auto found = exceptionsByUser_.find(r.userNumber);
    if (found != exceptionsByUser_.end()) applyExceptions(r, w.scheduledStart, w.scheduledEnd, found->second);
  }
  // Lateness modulo one day is compared with the rule's minutes. Absent 1 then clears late and
  // early.
  if (rule_.lateAsAbsent != 0 && r.lateSeconds % 86400 > static_cast<std::int64_t>(rule_.lateAbsentMinutes) * 60)
    r.absent = 1;
  if (rule_.earlyAsAbsent != 0 && r.earlySeconds % 86400 > static_cast<std::int64_t>(rule_.earlyAbsentMinutes) * 60)
    r.absent = 1;
  // Work time is computed only when neither end is missing. An excused end is filled from the
  // schedule, so a period fully covered by an exception without punches works its scheduled
  // length.
  if (r.absent == 1) {
    r.lateSeconds = r.earlySeconds = 0;
  } else if (r.inState != 1 && r.outState != 1) {
    const std::int64_t out = r.checkOut != 0 ? r.checkOut : r.scheduledEnd;
    const std::int64_t in = r.checkIn != 0 ? r.checkIn : r.scheduledStart;
    r.workSeconds = i32(out - in);
  }
  files_.periods.appendRecord(r);
  addToTotals(r);
}

void Run::addToTotals(const PeriodRecord& r) {
  UserTotalsRecord& u = totals_;
  const std::int64_t length = static_cast<std::int64_t>(r.scheduledEnd) - r.scheduledStart;
  u.userNumber = r.userNumber;
  u.scheduledUnitSeconds = addUnitSeconds(u.scheduledUnitSeconds, rule_.workUnitMinutes, r.units);
  addTo(u.scheduledSeconds, length);
  // Excused periods, those with a nonzero `exceptionCode`, count as attended even when marked
  // absent.
  if (r.absent == 0 || r.exceptionCode != 0) {
    u.attendedUnitSeconds = addUnitSeconds(u.attendedUnitSeconds, rule_.workUnitMinutes, r.units);
    addTo(u.attendedSeconds, length);
  }
  if (r.lateSeconds > 0) {
    ++u.lateCount;
    addTo(u.lateSeconds, r.lateSeconds);
  }
  if (r.earlySeconds > 0) {
    ++u.earlyCount;
    addTo(u.earlySeconds, r.earlySeconds);
  }
  // Only absent 1 counts as absent. Absent 2, excused by an exception, does not.
  if (r.absent == 1) {
    u.absentUnitSeconds = addUnitSeconds(u.absentUnitSeconds, rule_.workUnitMinutes, r.units);
    addTo(u.absentSeconds, length);
    ++u.absentCount;
  }
  // Excused check points count as not done, the same as missing ones.
  if (r.inState == 1 || r.inState == 2) ++u.inNotDoneCount;
  if (r.outState == 1 || r.outState == 2) ++u.outNotDoneCount;
  if (r.checkIn > 0) ++u.checkInCount;
  if (r.checkOut > 0) ++u.checkOutCount;
  // `inRequired` and `outRequired` are always 1 here, so each period adds 2.
  u.requiredPunches = static_cast<std::uint16_t>(u.requiredPunches + (r.inRequired == 1) + (r.outRequired == 1));
  if (r.workSeconds > 0) {
    addTo(u.workSeconds, r.workSeconds);
    if (r.units > 0) ++u.workedPeriods;
  }
}

void Run::appendPunch(std::int64_t time, char kind, char expected, std::uint16_t reason) {
  // Each punch record is tagged with `user_`, so `runUser` sets it before any punch is written.
  files_.punches.appendRecord(PunchRecord{user_, i32(time), static_cast<std::uint8_t>(kind),
                                          static_cast<std::uint8_t>(expected), reason});
}

}  // namespace vxreport
