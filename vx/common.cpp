// Shared pieces of the commands: connection, errors, formats, files, progress.
#include "vx/common.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <cstdlib>
#include <ostream>
#include <sstream>

namespace vx {
namespace fs = std::filesystem;

void addTarget(CLI::App& command, Target& target) {
  command.add_option("--host", target.host, "terminal's host name or IPv4 address")->required();
  command.add_option("--port", target.port, "terminal's UDP port")->check(CLI::Range(1, 65535))->capture_default_str();
  command.add_option("--key", target.key, "communication key (0: none)")->capture_default_str();
}

void addTimeout(CLI::App& command, int& seconds) {
  command.add_option("--timeout", seconds, "give up after this many seconds without an answer (0: never)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

struct Watchdog::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  std::string where, what;
  std::set<fs::path> temporaries;
  bool stopping = false;
  bool offline = false;
};

Watchdog::State& Watchdog::state() {
  static State s;
  return s;
}

Watchdog::Watchdog(int seconds) {
  if (seconds <= 0) return;
  {
    std::lock_guard lock(state().mutex);
    state().stopping = false;
    state().offline = false;
    state().last = std::chrono::steady_clock::now();
  }
  thread_ = std::thread([seconds] {
    State& s = state();
    std::unique_lock lock(s.mutex);
    const auto limit = std::chrono::seconds(seconds);
    while (!s.stopping) {
      if (s.offline) {
        s.changed.wait(lock);
        continue;
      }
      if (s.changed.wait_until(lock, s.last + limit) == std::cv_status::timeout && !s.stopping &&
          std::chrono::steady_clock::now() - s.last >= limit) {
        std::error_code ec;
        for (const fs::path& p : s.temporaries) fs::remove_all(p, ec);
        std::fprintf(stderr, "vx: %s: %s failed: no answer for %d s (the terminal stopped answering)\n",
                     s.where.c_str(), s.what.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(kFailed);
      }
    }
  });
}

Watchdog::~Watchdog() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(state().mutex);
    state().stopping = true;
  }
  state().changed.notify_all();
  thread_.join();
}

void Watchdog::touch() {
  std::lock_guard lock(state().mutex);
  state().last = std::chrono::steady_clock::now();
}

void Watchdog::step(const std::string& where, const std::string& what) {
  std::lock_guard lock(state().mutex);
  state().last = std::chrono::steady_clock::now();
  state().where = where;
  state().what = what;
}

void Watchdog::offline(bool on) {
  {
    std::lock_guard lock(state().mutex);
    state().offline = on;
    state().last = std::chrono::steady_clock::now();
  }
  state().changed.notify_all();
}

void Watchdog::removeOnAbort(const fs::path& path) {
  std::lock_guard lock(state().mutex);
  state().temporaries.insert(path);
}

void Watchdog::forget(const fs::path& path) {
  std::lock_guard lock(state().mutex);
  state().temporaries.erase(path);
}

void addFormat(CLI::App& command, Format& format) {
  const std::map<std::string, Format> names{{"csv", Format::Csv}, {"json", Format::Json}};
  command.add_option("--format", format, "csv (the default) or json (JSON lines)")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case));
}

std::string resultMeaning(int result) { return VX_ResultText(result); }

std::string openingMeaning(int lastError) { return VX_OpenErrorText(lastError); }

Connection::Connection(const Target& target, Io& io, VxEventCallback events, intptr_t eventData)
    : target_(target), io_(io) {
  doing("connecting");
  handle_ = VX_Connect_NET(target.host.c_str(), target.port, events, eventData, target.key);
  if (handle_ == nullptr) {
    const int last = VX_LastError();
    io_.err << "vx: " << target_.where() << ": connecting failed: last error " << last << " ("
            << openingMeaning(last) << ")\n";
  }
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (handle_ != nullptr) VX_Close(handle_);
  handle_ = nullptr;
}

void Connection::fail(const std::string& what, int result) const {
  io_.err << "vx: " << target_.where() << ": " << what << " failed: result " << result << " ("
          << resultMeaning(result) << ")\n";
}

ProgressBar::ProgressBar(Connection& connection, Io& io, std::string label)
    : connection_(connection), io_(io), label_(std::move(label)) {
  // Registered even without a bar: every report tells the watchdog that the terminal answers.
  if (connection_) VX_SetProgressCallback(connection_.handle(), &ProgressBar::onProgress, reinterpret_cast<intptr_t>(this));
}

ProgressBar::~ProgressBar() {
  if (connection_) VX_SetProgressCallback(connection_.handle(), nullptr, 0);
  finishLine();
}

void ProgressBar::relabel(std::string label) {
  finishLine();
  label_ = std::move(label);
  lastPermille_ = -1;
}

void ProgressBar::onProgress(intptr_t self, int64_t done, int64_t expected) {
  reinterpret_cast<ProgressBar*>(self)->draw(done, expected);
}

void ProgressBar::draw(int64_t done, int64_t expected) {
  Watchdog::touch();
  if (!io_.progress || expected <= 0) return;
  const int permille = static_cast<int>(std::min<int64_t>(1000, std::max<int64_t>(0, done) * 1000 / expected));
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  constexpr int kWidth = 30;
  const int filled = permille * kWidth / 1000;
  char line[160];
  std::snprintf(line, sizeof line, "\r%s [%s%s] %3d%% %lld / %lld KiB", label_.c_str(),
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), permille / 10,
                static_cast<long long>((done + 1023) / 1024), static_cast<long long>((expected + 1023) / 1024));
  io_.err << line << std::flush;
  drawn_ = true;
}

void ProgressBar::finishLine() {
  if (drawn_) io_.err << "\n" << std::flush;
  drawn_ = false;
}

fs::path temporaryBeside(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + path.filename().string() + ".part-XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

AtomicFile::AtomicFile(fs::path path) : path_(std::move(path)) {
  temporary_ = temporaryBeside(path_);
  if (!temporary_.empty()) Watchdog::removeOnAbort(temporary_);
  if (!temporary_.empty()) stream_.open(temporary_, std::ios::binary | std::ios::trunc);
}

AtomicFile::~AtomicFile() {
  if (!temporary_.empty()) Watchdog::forget(temporary_);
  if (committed_ || temporary_.empty()) return;
  stream_.close();
  std::error_code ec;
  fs::remove(temporary_, ec);
}

bool AtomicFile::commit() {
  if (temporary_.empty()) return false;
  stream_.flush();
  const bool written = stream_.good();
  stream_.close();
  std::error_code ec;
  if (written && !stream_.fail()) {
    // mkstemp makes the file private; give it the usual permissions.
    fs::permissions(temporary_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read, ec);
    fs::rename(temporary_, path_, ec);
    if (!ec) {
      committed_ = true;
      return true;
    }
  }
  fs::remove(temporary_, ec);
  committed_ = true;  // nothing left to remove
  return false;
}

std::string Stamp::text() const {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buffer;
}

std::optional<Stamp> parseStamp(std::string_view text) {
  Stamp s;
  const std::string t(text);
  char separator = 0;
  int consumed = 0;
  const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &s.year, &s.month, &s.day, &consumed,
                            &separator, &s.hour, &s.minute, &consumed, &s.second, &consumed);
  if (n < 3 || static_cast<std::size_t>(consumed) != t.size()) return std::nullopt;
  if (n > 3 && n < 6) return std::nullopt;
  if (n >= 4 && separator != ' ' && separator != 'T') return std::nullopt;
  if (s.month < 1 || s.month > 12 || s.day < 1 || s.day > 31 || s.hour < 0 || s.hour > 23 || s.minute < 0 ||
      s.minute > 59 || s.second < 0 || s.second > 59 || s.year < 2000 || s.year > 2099)
    return std::nullopt;
  return s;
}

std::string checkStamp(const std::string& text) {
  return parseStamp(text) ? std::string() : "expected YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS] (years 2000 to 2099)";
}

std::string csvField(std::string_view value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string s = "\"";
  for (char ch : value) {
    if (ch == '"') s += '"';
    s += ch;
  }
  return s + "\"";
}

std::string jsonString(std::string_view value) {
  std::string s = "\"";
  for (unsigned char ch : value) {
    switch (ch) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (ch < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", ch);
          s += u;
        } else {
          s += static_cast<char>(ch);
        }
    }
  }
  return s + "\"";
}

void writeRows(std::ostream& out, Format format, const std::vector<Row>& rows, const std::vector<std::string>& header) {
  if (format == Format::Csv) {
    for (std::size_t i = 0; i < header.size(); ++i) out << (i ? "," : "") << header[i];
    out << "\n";
    for (const Row& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << (row[i].present ? csvField(row[i].value) : "");
      out << "\n";
    }
    return;
  }
  for (const Row& row : rows) {
    out << "{";
    bool first = true;
    for (const Field& f : row) {
      if (!f.present) continue;
      out << (first ? "" : ",") << jsonString(f.name) << ":" << (f.number ? f.value : jsonString(f.value));
      first = false;
    }
    out << "}\n";
  }
}

bool emitRows(Io& io, const std::string& output, Format format, const std::vector<Row>& rows,
              const std::vector<std::string>& header) {
  if (output.empty() || output == "-") {
    writeRows(io.out, format, rows, header);
    io.out.flush();
    return true;
  }
  AtomicFile file(output);
  if (!file.ok()) {
    io.err << "vx: " << output << ": cannot be written\n";
    return false;
  }
  writeRows(file.stream(), format, rows, header);
  if (!file.commit()) {
    io.err << "vx: " << output << ": cannot be written\n";
    return false;
  }
  return true;
}

QuietStdout::QuietStdout() {
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = ::dup(1);
  if (saved_ >= 0) ::dup2(null, 1);
  ::close(null);
}

QuietStdout::~QuietStdout() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
}

}  // namespace vx
