// vx users import: writes users from a file in the form `vx users` exports
// (CSV with a header line, or JSON lines) back to a terminal. The whole file is
// read and checked before anything is written, so a bad line changes
// nothing: unknown columns, duplicate numbers or IDs, texts too long in the
// terminal's code page, IDs wider than the terminal's PIN width, and IDs that
// other users hold on the terminal. Terminals from firmware "Ver 5.11" on get
// the users as batches (one upload per batch); older ones one write per user.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>

#include "vx/commands.h"
#include "vx/encoding.h"
#include "vx/rowfile.h"

namespace vx {
namespace {
using Record = RowRecord;

// A user as the terminal's write calls take it.
struct NewUser {
  int number = 0;
  std::string userId;  // string-ID terminals
  int pin2 = 0;        // numeric terminals
  std::string name, password;
  std::uint64_t card = 0;
  int privilege = 0;
  bool enabled = true;
  int group = 1;
  std::optional<std::array<int, 4>> timeZones;
  int department = 0;
  std::optional<std::array<int, 4>> shifts;
};

// Field widths of the two record forms.
struct Form {
  bool stringIds;
  std::size_t name, password;
  std::uint64_t maxCard;
};
constexpr Form kNumberForm{false, 8, 5, (std::uint64_t{1} << 40) - 1};
constexpr Form kStringIdForm{true, 24, 8, 0xFFFFFFFFull};

class Checker {
 public:
  Checker(const Record& r, const std::string& codePage, std::string& error)
      : record_(r), codePage_(codePage), error_(error) {}
  bool failed() const { return !error_.empty(); }

  std::string text(const char* name, std::size_t limit, bool required) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) {
      if (required) fail(name, "is missing");
      return {};
    }
    // The terminal's field holds the text in its code page: the limit counts those bytes.
    const auto converted = toTerminal(*v, codePage_);
    if (!converted) {
      fail(name, "has a character that " + codePage_ + " lacks (or is not UTF-8)");
      return {};
    }
    if (converted->size() > limit)
      fail(name, "is longer than the terminal's " + std::to_string(limit) + " bytes in " + codePage_);
    if (converted->find('\0') != std::string::npos) fail(name, "holds a zero byte");
    return *converted;
  }
  std::int64_t number(const char* name, std::int64_t low, std::int64_t high, std::int64_t absent) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) return absent;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), value);
    if (ec != std::errc() || end != v->data() + v->size() || value < low || value > high) {
      fail(name, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
      return absent;
    }
    return value;
  }
  std::optional<std::array<int, 4>> list(const char* name, int low, int high) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) return std::nullopt;
    std::array<int, 4> values{};
    std::size_t count = 0, at = 0;
    while (at <= v->size()) {
      const std::size_t end = std::min(v->find(';', at), v->size());
      int value = 0;
      const auto [stop, ec] = std::from_chars(v->data() + at, v->data() + end, value);
      if (count == values.size() || ec != std::errc() || stop != v->data() + end || value < low || value > high) {
        fail(name, "must list up to four whole numbers from " + std::to_string(low) + " to " + std::to_string(high));
        return std::nullopt;
      }
      values[count++] = value;
      at = end + 1;
    }
    return values;
  }

 private:
  const std::string* find(const char* name) const {
    const auto it = record_.fields.find(name);
    return it == record_.fields.end() ? nullptr : &it->second;
  }
  void fail(const char* name, const std::string& why) {
    if (error_.empty()) error_ = "line " + std::to_string(record_.line) + ": " + name + " " + why;
  }
  const Record& record_;
  const std::string& codePage_;
  std::string& error_;
};

std::optional<NewUser> checkUser(const Record& r, const Form& form, int pinWidth, const std::string& codePage,
                                 std::string& error) {
  Checker check(r, codePage, error);
  NewUser u;
  // A numeric terminal keys its users by number: one is needed.
  u.number = static_cast<int>(check.number("number", form.stringIds ? 0 : 1, 65534, form.stringIds ? 0 : -1));
  if (u.number < 0 && error.empty()) error = "line " + std::to_string(r.line) + ": number is missing";
  std::size_t idWidth = 0;
  if (form.stringIds) {
    u.userId = check.text("user_id", 24, true);
    idWidth = u.userId.size();
  } else {
    // The PIN2 people key in; 0 (or none) lets the terminal's number stand for it.
    u.pin2 = static_cast<int>(check.number("user_id", 0, 0x7FFFFFFF, 0));
    idWidth = u.pin2 > 0 ? std::to_string(u.pin2).size() : 0;
  }
  // The terminal would cut a longer ID to its PIN width, and two IDs could become one.
  if (pinWidth > 0 && idWidth > static_cast<std::size_t>(pinWidth) && error.empty())
    error = "line " + std::to_string(r.line) + ": user_id is longer than the terminal's " + std::to_string(pinWidth) +
            " characters";
  u.name = check.text("name", form.name, false);
  u.password = check.text("password", form.password, false);
  u.card = static_cast<std::uint64_t>(check.number("card", 0, static_cast<std::int64_t>(form.maxCard), 0));
  u.privilege = static_cast<int>(check.number("privilege", 0, 4, 0));
  u.enabled = check.number("enabled", 0, 1, 1) == 1;
  if (form.stringIds) {
    u.department = static_cast<int>(check.number("department", 0, 255, 0));
    u.shifts = check.list("shifts", 0, 65535);
  } else {
    u.group = static_cast<int>(check.number("group", 0, 15, 1));
    u.timeZones = check.list("time_zones", -1, 63);
  }
  if (check.failed()) return std::nullopt;
  return u;
}

// Level 4 is the terminal's privilege code 10, which the write calls take as it is.
int privilegeArgument(int level) { return level == 4 ? 10 : level; }

int writeUser(void* handle, const NewUser& u, const Form& form) {
  const int privilege = privilegeArgument(u.privilege);
  const int enabled = u.enabled ? 1 : 0;
  if (form.stringIds) {
    const int card = static_cast<int>(static_cast<std::uint32_t>(u.card));
    return SSR_VX_SetUserInfo(handle, u.userId.c_str(), u.name.c_str(), privilege, enabled, u.password.c_str(), &card,
                              u.department, u.shifts ? u.shifts->data() : nullptr);
  }
  unsigned char card[5];
  for (int i = 0; i < 5; ++i) card[i] = static_cast<unsigned char>(u.card >> (8 * i));
  return VX_SetUserInfo(handle, u.number, u.name.c_str(), privilege, enabled, u.password.c_str(), card,
                        u.pin2, u.group, u.timeZones ? u.timeZones->data() : nullptr);
}

// Two lines of the file for one number or one ID: the later would overwrite the earlier.
bool checkDuplicates(const std::vector<NewUser>& users, const std::vector<Record>& records, const Form& form,
                     std::string& error) {
  std::map<int, int> numbers;
  std::map<std::string, int> ids;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const NewUser& u = users[i];
    const int line = records[i].line;
    if (u.number > 0) {
      if (const auto [it, fresh] = numbers.emplace(u.number, line); !fresh) {
        error = "line " + std::to_string(line) + ": number " + std::to_string(u.number) + " is also on line " +
                std::to_string(it->second);
        return false;
      }
    }
    const std::string id = form.stringIds ? u.userId : (u.pin2 > 0 ? std::to_string(u.pin2) : "");
    if (id.empty()) continue;
    if (const auto [it, fresh] = ids.emplace(id, line); !fresh) {
      error = "line " + std::to_string(line) + ": user_id " + id + " is also on line " + std::to_string(it->second);
      return false;
    }
  }
  return true;
}

// The terminal's users as user ID (PIN2 or ID text) to number; nullopt when
// the download failed.
std::optional<std::map<std::string, int>> terminalIds(Connection& c, const Form& form) {
  std::map<std::string, int> ids;
  c.doing("downloading the users");
  const int r = VX_ReadUserInfo(c.handle());
  if (r == 0) return ids;
  if (r != 1) {
    c.fail("downloading the users", r);
    return std::nullopt;
  }
  for (;;) {
    int number = 0, privilege = 0, enabled = 0;
    char name[32] = {}, password[16] = {};
    if (form.stringIds) {
      char userId[32] = {};
      int card = 0, department = 0, shifts[4] = {};
      if (SSR_VX_GetUserInfo(c.handle(), &number, userId, name, &privilege, &enabled, password, &card, &department,
                             shifts) != 1)
        break;
      ids.emplace(std::string(userId, strnlen(userId, 24)), number);
    } else {
      unsigned char card[5] = {};
      int pin2 = 0, group = 0, zones[4] = {};
      if (VX_GetUserInfo(c.handle(), &number, name, &privilege, &enabled, password, card, &pin2, &group, zones) != 1)
        break;
      if (pin2 > 0) ids.emplace(std::to_string(pin2), number);
    }
  }
  return ids;
}

// One-by-one writes: "users  483 / 5000" redrawn on the error stream.
void drawCount(Io& io, std::size_t done, std::size_t total) {
  if (io.progress) io.err << "\rwriting users  " << done << " / " << total << (done == total ? "\n" : "") << std::flush;
}

// Uploads the batch collected so far and, for the rest, begins another.
bool uploadBatch(Connection& c, Io& io, bool again) {
  {
    ProgressBar bar(c, io, "users");
    c.doing("uploading a batch of users");
    if (const int r = VX_BatchUpdate(c.handle()); r != 1) {
      c.fail("uploading a batch of users", r);
      return false;
    }
  }
  if (again && VX_BeginBatchUpdate(c.handle(), 1) != 1) {
    c.fail("beginning a batch of users", -100);
    return false;
  }
  return true;
}
}  // namespace

int importUsersCommand(const UsersImportOptions& options, Io& io) {
  std::string error;
  const auto records = readRowFile(options.file, kUserColumns, "users", error);
  const std::string file = options.file == "-" ? "standard input" : options.file;
  if (!records) {
    io.err << "vx: " << file << ": " << error << "\n";
    return kFailed;
  }
  Connection c(options.target, io);
  if (!c) return kFailed;
  int tft = 0;
  VX_IsTFTMachine(c.handle(), &tft);
  int pinWidth = 0;
  VX_GetPINWidth(c.handle(), &pinWidth);
  const Form& form = tft ? kStringIdForm : kNumberForm;
  auto refuse = [&](const std::string& why) {
    io.err << "vx: " << file << ": " << why << " (nothing was written to " << c.target().where() << ")\n";
    return kFailed;
  };
  std::vector<NewUser> users;
  for (const Record& r : *records) {
    auto u = checkUser(r, form, pinWidth, options.encoding, error);
    if (!u) return refuse(error);
    users.push_back(std::move(*u));
  }
  if (!checkDuplicates(users, *records, form, error)) return refuse(error);
  // An ID another user holds on the terminal would end up on two users, or
  // overwrite that user: only with --force.
  if (!options.force) {
    const auto held = terminalIds(c, form);
    if (!held) return kFailed;
    for (std::size_t i = 0; i < users.size(); ++i) {
      const NewUser& u = users[i];
      const std::string id = form.stringIds ? u.userId : (u.pin2 > 0 ? std::to_string(u.pin2) : "");
      const auto it = held->find(id);
      if (id.empty() || it == held->end() || u.number <= 0 || it->second == u.number) continue;
      return refuse("line " + std::to_string((*records)[i].line) + ": user_id " + id + " belongs to number " +
                    std::to_string(it->second) + " on the terminal, not " + std::to_string(u.number) +
                    "; --force writes it anyway");
    }
  }

  // A terminal that cannot collect a batch gets one write per user.
  const bool batch = VX_BeginBatchUpdate(c.handle(), 1) == 1;
  // Users on the terminal: written one by one, or in batches already uploaded.
  std::size_t written = 0, collected = 0;
  auto unfinished = [&] {
    io.err << "vx: " << c.target().where() << ": " << written << " of " << users.size()
           << " written; run again to finish\n";
    return kFailed;
  };
  const Interruptible betweenWrites;  // an interrupt ends the import between two writes
  for (std::size_t i = 0; i < users.size(); ++i) {
    const NewUser& u = users[i];
    if (io.stopRequested()) {
      if (batch) VX_CancelBatchUpdate(c.handle());
      VX_EnableDevice(c.handle());
      io.err << "vx: interrupted\n";
      unfinished();
      return interruptedExit();
    }
    const std::string who = "user " + (form.stringIds ? u.userId : std::to_string(u.pin2 > 0 ? u.pin2 : u.number));
    c.doing(batch ? "collecting the users" : "writing " + who);
    int r = writeUser(c.handle(), u, form);
    if (batch && r == -100) {
      // The batch is full: upload it and go on in a new one.
      if (!uploadBatch(c, io, true)) {
        VX_EnableDevice(c.handle());
        return unfinished();
      }
      written += collected;
      collected = 0;
      r = writeUser(c.handle(), u, form);
    }
    if (r != 1) {
      if (!batch && io.progress && written > 0) io.err << "\n";  // the error starts a line of its own
      if (batch) VX_CancelBatchUpdate(c.handle());
      c.fail("writing " + who + " (line " + std::to_string((*records)[i].line) + ")", r);
      VX_EnableDevice(c.handle());
      return unfinished();
    }
    if (batch) {
      ++collected;
    } else {
      ++written;
      drawCount(io, written, users.size());
    }
  }
  if (batch) {
    const bool uploaded = uploadBatch(c, io, false);
    // An uploaded batch leaves the terminal disabled.
    VX_EnableDevice(c.handle());
    if (!uploaded) return unfinished();
    written += collected;
  }
  c.close();
  io.err << "vx: " << options.target.where() << ": " << written << " users written"
         << (batch ? " as a batch" : " one by one") << "\n";
  return kOk;
}

}  // namespace vx
