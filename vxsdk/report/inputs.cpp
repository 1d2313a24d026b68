/*
 * Loads the log, user, shift and department files of a run into memory for the report writers and
 * the calculation. Punches keep file order in one vector and are grouped by user with a counting
 * sort: per-user counts become prefix sums in offsets_, and byUser_ lists indices so each user's
 * slice stays in file order. Users and shifts are found through 65536-entry tables holding the
 * first index per number, departments by a linear search over the first 16 records. load must run
 * before any lookup or punch walk.
 */
#include "vxsdk/report/inputs.h"

#include <algorithm>

#include "vxsdk/report/devtime.h"

namespace vxreport {

namespace {
constexpr std::size_t kDepartmentsSearched = 16;

}  // namespace

void InputIndex::load(const EngineFiles& files) {
  all_.clear();
  files.log.forEachRecord<AttLogRecord::kSize>([&](auto b) {
    const LogPunch p = LogPunch::decode(b);
    // Times of 0 or less and NoMoreTime or above are dropped and never reach any user's slice.
    if (p.time > 0 && p.time < NoMoreTime) all_.push_back(p);
  });
  std::fill(offsets_.begin(), offsets_.end(), 0);
  // User u's count is stored at u+1, so after the prefix sum offsets_[u] and offsets_[u+1] bound
  // u's slice; punches of users 3, 1, 3 give user 1 the range 0 to 1 and user 3 the range 1 to 3.
  for (const auto& p : all_) ++offsets_[p.userNumber + 1u];
  for (std::size_t u = 1; u < offsets_.size(); ++u) offsets_[u] += offsets_[u - 1];
  byUser_.assign(all_.size(), 0);
  std::vector<std::uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
  // Walking all_ forward and advancing each user's fill position keeps file order within a user;
  // the example yields byUser_ 1, 0, 2.
  for (std::uint32_t i = 0; i < all_.size(); ++i) byUser_[fill[all_[i].userNumber]++] = i;

  users_.clear();
  userByNumber_.assign(65536, -1);
  files.users.forEachRecord<IdUserRecord::kSize>([&](auto b) {
    users_.push_back(IdUserRecord::decode(b));
    const std::uint16_t n = users_.back().userNumber;
    // Number 0 is never indexed, and for duplicate numbers the first record wins.
    if (n != 0 && userByNumber_[n] < 0) userByNumber_[n] = static_cast<std::int32_t>(users_.size() - 1);
  });

  turns_.clear();
  turnByNumber_.assign(65536, -1);
  files.shifts.forEachRecord<TurnRecord::kSize>([&](auto b) {
    turns_.push_back(TurnRecord::decode(b));
    const std::uint16_t n = turns_.back().number;
    // Unlike users, shift number 0 is indexed, so findTurn(0) can succeed.
    if (turnByNumber_[n] < 0) turnByNumber_[n] = static_cast<std::int32_t>(turns_.size() - 1);
  });

  departments_.clear();
  files.departments.forEachRecord<DepartmentRecord::kSize>([&](auto b) {
    if (departments_.size() < kDepartmentsSearched) departments_.push_back(DepartmentRecord::decode(b));
  });
}

const IdUserRecord* InputIndex::findUser(std::int32_t number) const {
  if (number <= 0 || number > 65535) return nullptr;
  const std::int32_t i = userByNumber_[static_cast<std::size_t>(number)];
  return i < 0 ? nullptr : &users_[static_cast<std::size_t>(i)];
}

const TurnRecord* InputIndex::findTurn(std::int32_t number) const {
  if (number < 0 || number > 65535) return nullptr;
  const std::int32_t i = turnByNumber_[static_cast<std::size_t>(number)];
  return i < 0 ? nullptr : &turns_[static_cast<std::size_t>(i)];
}

const DepartmentRecord* InputIndex::findDepartment(std::int32_t number) const {
  // The first match wins; numbers above 255 never match the 8-bit department numbers.
  for (const auto& d : departments_)
    if (d.number == number) return &d;
  return nullptr;
}

}  // namespace vxreport
