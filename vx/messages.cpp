// vx sms and vx workcodes: the terminal's short messages, the links between
// users and personal messages, and its numeric or string-ID work codes. The
// terminal has no list of them, so `list` reads each number of a range and
// leaves out the ones it does not have.
#include <charconv>
#include <cstring>
#include <ctime>
#include <ostream>

#include "vx/commands.h"
#include "vx/encoding.h"

namespace vx {
namespace {
// "A-B" or "A": the first and last number.
std::optional<std::pair<int, int>> parseRange(const std::string& text) {
  // The text is split at its first dash; without a dash both ends are the whole text, so "5" gives
  // (5, 5) and "3-7" gives (3, 7). A leading dash leaves the first part empty, so "-3" is refused.
  const auto dash = text.find('-');
  const std::string first = text.substr(0, dash), last = dash == std::string::npos ? first : text.substr(dash + 1);
  int a = 0, b = 0;
  const auto read = [](const std::string& s, int& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Each end must be a non-empty run of digits that fills its part and fits in an int; "3x" or a
    // value beyond int range fails here.
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
  };
  // Negative starts and reversed ranges are refused, so "7-3" gives no range.
  if (!read(first, a) || !read(last, b) || a < 0 || b < a) return std::nullopt;
  return std::pair{a, b};
}

// Runs one call that changes the terminal; reports a failure.
bool change(Connection& c, const std::string& what, int result) {
  // Only a result of 1 counts as success; every other result, 0 included, is reported through the
  // connection with the given description.
  if (result == 1) return true;
  c.fail(what, result);
  return false;
}

// A negative number counts as not given; the message names the command and action, such as "vx sms
// delete: a NUMBER is needed".
bool needNumber(Io& io, const char* command, const std::string& action, int number) {
  if (number >= 0) return true;
  io.err << "vx " << command << " " << action << ": a NUMBER is needed\n";
  return false;
}

// Byte sizes of the short message buffer (320 on a terminal that reports TFT, 60 otherwise) and of
// a string-ID work code description.
constexpr std::size_t kTftContent = 320;
constexpr std::size_t kContent = 60;
constexpr std::size_t kDescription = 24;
}  // namespace

// An empty string means the text is a valid number or range; otherwise it is the message to show.
std::string checkRange(const std::string& text) {
  return parseRange(text) ? std::string() : "expected a number or a range A-B";
}

int smsCommand(const SmsOptions& o, Io& io) {
  const auto range = parseRange(o.numbers);
  // Only list and clear work without a number; the check runs before any connection is opened.
  if (o.action != "list" && o.action != "clear" && !needNumber(io, "sms", o.action, o.number)) return kUsage;
  // Exactly one way of naming the user is allowed: the three tests add up to the count given, so
  // --user 5 with --pin2 7 gives 2 and is refused. A zero --user or --pin2 counts as absent.
  if (o.action == "link" && (o.user != 0) + (o.pin2 != 0) + !o.userId.empty() != 1) {
    io.err << "vx sms link: name the user with one of --user, --pin2 or --user-id\n";
    return kUsage;
  }
  std::optional<Stamp> start;
  if (o.action == "set") {
    if (!o.start.empty()) {
      start = parseStamp(o.start);
    } else {
      // Without --start the message starts now, in local time; tm_year counts from 1900 and tm_mon
      // from 0, hence the additions.
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      start = Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    }
  }
  Connection c(o.target, io);
  if (!c) return kFailed;
  void* h = c.handle();
  int tft = 0;
  VX_IsTFTMachine(h, &tft);
  // If the TFT query fails, tft stays 0 and the 60-byte size is used.
  const std::size_t contentSize = tft ? kTftContent : kContent;

  if (o.action == "list") {
    std::vector<Row> rows;
    std::vector<unsigned char> content(contentSize);
    // Each number in the range is asked for in turn; any result other than 1 skips that number, so
    // the list holds only the numbers that answered.
    for (int n = range->first; n <= range->second; ++n) {
      int tag = 0, valid = 0;
      Stamp s;
      c.doing("reading short message " + std::to_string(n));
      if (VX_GetSMS(h, n, &tag, &valid, &s.year, &s.month, &s.day, &s.hour, &s.minute, &s.second, content.data()) != 1)
        continue;  // the terminal has none with this number
      // strnlen stops at the buffer size, so text that fills the whole buffer without a
      // terminating zero is still read within bounds.
      const auto* bytes = reinterpret_cast<const char*>(content.data());
      rows.push_back({{"number", std::to_string(n), true},
                      {"tag", std::to_string(tag), true},
                      {"valid_minutes", std::to_string(valid), true},
                      {"start", s.text()},
                      {"text", toUtf8(std::string_view(bytes, strnlen(bytes, contentSize)), o.encoding)}});
    }
    // The connection is closed before the rows are written out.
    c.close();
    return emitRows(io, "", o.format, rows, {"number", "tag", "valid_minutes", "start", "text"}) ? kOk : kFailed;
  }
  if (o.action == "set") {
    const auto text = toTerminal(o.text, o.encoding);
    // The limit applies to the bytes in the terminal's encoding, not to UTF-8 characters; text
    // that cannot be converted is refused the same way.
    if (!text || text->size() > contentSize) {
      io.err << "vx sms set: --text must be valid UTF-8 and at most " << contentSize << " bytes in " << o.encoding
             << "\n";
      return kUsage;
    }
    // The buffer starts zeroed, so shorter text ends with zeros; text of exactly contentSize bytes
    // has no terminator.
    std::vector<unsigned char> content(contentSize);
    std::memcpy(content.data(), text->data(), text->size());
    const Stamp& s = *start;
    c.doing("writing short message");
    return change(c, "writing short message " + std::to_string(o.number),
                  VX_SetSMS(h, o.number, o.tag, o.validMinutes, s.year, s.month, s.day, s.hour, s.minute, s.second,
                            content.data()))
               ? kOk
               : kFailed;
  }
  if (o.action == "delete") {
    c.doing("deleting short message");
    const int r = VX_DeleteSMS(h, o.number);
    // A result of 0 means the terminal has no such message; this is reported but still ends with
    // kOk.
    if (r == 0) io.err << "vx: " << o.target.where() << ": no short message " << o.number << "\n";
    return r == 0 ? kOk : change(c, "deleting short message " + std::to_string(o.number), r) ? kOk : kFailed;
  }
  if (o.action == "clear") {
    c.doing("clearing short messages");
    const bool messages = change(c, "clearing short messages", VX_ClearSMS(h));
    // User links are cleared only after the messages were cleared; a failure there skips them.
    return messages && change(c, "clearing user links", VX_ClearUData(h)) ? kOk : kFailed;
  }
  // link
  c.doing("linking a user to short message");
  int r = 0;
  // A user ID goes through the string-ID calls; otherwise the numeric calls get both --user and
  // --pin2, one of them zero.
  if (!o.userId.empty()) {
    r = o.remove ? VX_DelSsrUData(h, o.userId.c_str(), o.number) : VX_SetSsrUData(h, o.userId.c_str(), o.number);
  } else {
    r = o.remove ? VX_DeleteUData(h, o.user, o.pin2, o.number) : VX_SetUData(h, o.user, o.pin2, o.number);
  }
  // Unlike delete, a result of 0 here fails the command.
  if (r == 0) {
    io.err << "vx: " << o.target.where() << ": " << (o.remove ? "no such user or link" : "no such user") << "\n";
    return kFailed;
  }
  return change(c, o.remove ? "removing the link" : "linking the user", r) ? kOk : kFailed;
}

int workCodesCommand(const WorkCodesOptions& o, Io& io) {
  const auto range = parseRange(o.numbers);
  if (o.action != "list" && o.action != "clear" && !needNumber(io, "workcodes", o.action, o.number)) return kUsage;
  // The nine-digit limit is checked against both --number and the end of --numbers.
  if (o.stringIds && (o.number > 999999999 || range->second > 999999999)) {
    io.err << "vx workcodes: string-ID work codes have at most 9 digits\n";
    return kUsage;
  }
  std::optional<std::string> description;
  // Only set on string-ID work codes needs a description; it is converted and checked before
  // connecting.
  if (o.action == "set" && o.stringIds) {
    description = toTerminal(o.description, o.encoding);
    if (!description || description->size() > kDescription) {
      io.err << "vx workcodes set: --description must be valid UTF-8 and at most 24 bytes in " << o.encoding << "\n";
      return kUsage;
    }
  }
  Connection c(o.target, io);
  if (!c) return kFailed;
  void* h = c.handle();
  const std::string kind = o.stringIds ? "string-ID work code " : "work code ";

  if (o.action == "list") {
    std::vector<Row> rows;
    for (int n = range->first; n <= range->second; ++n) {
      c.doing("reading " + kind + std::to_string(n));
      if (o.stringIds) {
        // One byte more than the description, zeroed, so the text is always terminated.
        char text[kDescription + 1] = {};
        if (VX_SSR_GetWorkCode(h, n, text) != 1) continue;
        rows.push_back({{"number", std::to_string(n), true},
                        {"description", toUtf8(std::string_view(text, strnlen(text, kDescription)), o.encoding)}});
      } else {
        int value = 0;
        if (VX_GetWorkCode(h, n, &value) != 1) continue;
        rows.push_back({{"number", std::to_string(n), true}, {"value", std::to_string(value), true}});
      }
    }
    c.close();
    const std::vector<std::string> header{"number", o.stringIds ? "description" : "value"};
    return emitRows(io, "", o.format, rows, header) ? kOk : kFailed;
  }
  // For example, delete on string-ID code 12 is described as "delete string-ID work code 12".
  const std::string what = o.action + " " + kind + std::to_string(o.number);
  c.doing(what);
  if (o.action == "set") {
    const int r = o.stringIds ? VX_SSR_SetWorkCode(h, o.number, description->c_str())
                              : VX_SetWorkCode(h, o.number, o.value);
    return change(c, what, r) ? kOk : kFailed;
  }
  if (o.action == "delete") {
    const int r = o.stringIds ? VX_SSR_DeleteWorkCode(h, o.number) : VX_DeleteWorkCode(h, o.number);
    // As for short messages, a missing code is reported but the command still succeeds.
    if (r == 0) io.err << "vx: " << o.target.where() << ": no " << kind << o.number << "\n";
    return r == 0 ? kOk : change(c, what, r) ? kOk : kFailed;
  }
  // Every action other than list, set and delete ends here and clears the whole table of the
  // chosen kind.
  const int r = o.stringIds ? VX_SSR_ClearWorkCode(h) : VX_ClearWorkCode(h);
  return change(c, "clearing " + kind + "table", r) ? kOk : kFailed;
}

}  // namespace vx
