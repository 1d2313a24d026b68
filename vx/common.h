#pragma once
// What the commands share: the terminal's address, opening a connection with
// its error report, result meanings, output formats, files that appear only
// when complete, and the progress bar.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vx/tool.h"
#include "vxsdk.h"

namespace CLI {
class App;
}

namespace vx {

// A terminal on the network, or on a serial line (--serial) when serialPort
// is not 0, then optionally dialled through a modem.
struct Target {
  std::string host;
  int port = 4370;
  int key = 0;
  int serialPort = 0;  // serial port number (COMn)
  int baud = 115200;
  int machine = 1;
  std::string phone;
  std::string where() const {
    if (serialPort == 0) return host + ":" + std::to_string(port);
    return "COM" + std::to_string(serialPort) + "#" + std::to_string(machine) +
           (phone.empty() ? std::string() : " via " + phone);
  }
};
// Adds --host or --serial (one of them is required), --port, --baud,
// --machine, --phone and --key to a command.
void addTarget(CLI::App& command, Target& target);

enum class Format { Csv, Json };
// Adds --timeout (seconds without an answer before giving up).
void addTimeout(CLI::App& command, int& seconds);

// Gives up on a terminal that stops answering. The SDK's own retries can keep
// one call waiting for many minutes on a silent terminal, so while a watchdog
// lives, a command that neither began a step nor moved a transfer forward for
// `seconds` is ended: the watchdog removes the command's temporary files,
// reports what was being done on stderr and ends the process with exit code 1.
class Watchdog {
 public:
  explicit Watchdog(int seconds);  // 0: never gives up
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // The terminal answered (a transfer moved on).
  static void touch();
  // The command begins a step with a terminal.
  static void step(const std::string& where, const std::string& what);
  // Work of this computer alone (no terminal involved) may take as long as it
  // needs: no deadline between offline(true) and offline(false).
  static void offline(bool on);
  // Temporary files and folders removed when the watchdog gives up.
  static void removeOnAbort(const std::filesystem::path& path);
  static void forget(const std::filesystem::path& path);
  // Removes the temporary files, writes `message` on stderr and ends the
  // process with `code`.
  [[noreturn]] static void abandon(const std::string& message, int code);

 private:
  friend class Interruptible;
  friend void interrupt(int signal);
  friend int interruptedExit();
  struct State;
  static State& state();
  std::thread thread_;
};

// Interrupts of the program (SIGINT, SIGTERM). The SDK's calls block, so an
// interrupt does not wait for them: unless an Interruptible lives, it ends
// the process at once like the watchdog (temporary files removed,
// "vx: interrupted" on stderr, exit 128 + the signal: 130 or 143). While an
// Interruptible lives it only sets Io::stop, and the command ends itself at
// the next step (events, the simulator, the writes of an import).
//
// Taken by a thread of their own; called by main before any other thread starts.
void watchInterrupts(std::atomic<bool>& flag);
// What an interrupt does (from that thread; tests call it directly).
void interrupt(int signal);
// The exit code of a command that stopped because it was interrupted.
int interruptedExit();
class Interruptible {
 public:
  Interruptible();
  ~Interruptible();
  Interruptible(const Interruptible&) = delete;
  Interruptible& operator=(const Interruptible&) = delete;
};

// A stream buffer over a file descriptor that keeps the system's reason when
// a write fails (a file stream keeps only "failed"). Does not close the
// descriptor.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd);
  ~FdBuffer() override;
  FdBuffer(const FdBuffer&) = delete;
  FdBuffer& operator=(const FdBuffer&) = delete;
  const int& error() const { return error_; }  // errno of the first failed write, 0 if none
  void fail(int error) { error_ = error_ != 0 ? error_ : error; }

 protected:
  int overflow(int ch) override;
  int sync() override;

 private:
  bool drain();
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};
// The reason of a failed write: the system's text, or a plain "write failed".
std::string writeFailure(int error);
// Flushes io.out; after a failed write reports "vx: standard output: ..." and
// answers false.
bool outputWritten(Io& io);

// Adds --format csv|json.
void addFormat(CLI::App& command, Format& format);

// io.err, after ending an unfinished progress bar line: where messages go.
std::ostream& messages(Io& io);

// What an SDK result means, for error messages.
std::string resultMeaning(int result);
// Why an opening failed, from the last error.
std::string openingMeaning(int lastError);

// An open connection; closed when it goes out of scope.
class Connection {
 public:
  // Connects; on failure reports on io.err and holds no handle.
  Connection(const Target& target, Io& io, VxEventCallback events = nullptr, intptr_t eventData = 0);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  const Target& target() const { return target_; }
  // Begins a step (for the watchdog's report).
  void doing(const std::string& what) const { Watchdog::step(target_.where(), what); }
  // Writes "vx: HOST:PORT: WHAT failed: result R (meaning)" to io.err.
  void fail(const std::string& what, int result) const;
  // Closes now (before the end of the scope).
  void close();

 private:
  Target target_;
  Io& io_;
  void* handle_ = nullptr;
};

// Draws "label [#####     ]  45%  123 / 456 KiB" on io.err while a bulk
// transfer runs, when io.progress is set; otherwise does nothing.
class ProgressBar {
 public:
  ProgressBar(Connection& connection, Io& io, std::string label);
  ~ProgressBar();  // unregisters and ends the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  void relabel(std::string label);

 private:
  static void onProgress(intptr_t self, int64_t done, int64_t expected);
  void draw(int64_t done, int64_t expected);
  void finishLine();
  Connection& connection_;
  Io& io_;
  std::string label_;
  int lastPermille_ = -1;
  bool drawn_ = false;
};

// A file that appears under its name only when commit() succeeds: it is
// written to a temporary name in the same folder and renamed at the end, so a
// failed command never leaves a file that looks complete.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  bool ok() const { return fd_ >= 0 && stream_.good(); }
  std::ostream& stream() { return stream_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  // Flushes, closes and renames; false (and the temporary removed) on failure.
  bool commit();
  // Why opening, a write or commit() failed ("No space left on device").
  std::string failure() const { return writeFailure(error_ != 0 ? error_ : buffer_.error()); }

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  int error_ = 0;
  int fd_ = -1;  // after error_, which opening sets
  FdBuffer buffer_;
  std::ostream stream_;
  bool committed_ = false;
};
// A fresh temporary name next to `path` (the file is created empty).
std::filesystem::path temporaryBeside(const std::filesystem::path& path);

// A date and time as the terminal gives it (its calendar may have days a
// Gregorian one has not, so it is kept as numbers).
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto operator<=>(const Stamp&) const = default;
  std::string text() const;  // "YYYY-MM-DD HH:MM:SS"
  // A time that exists: a Gregorian date from 2000 on and a time of day.
  bool valid() const;
};
// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or with 'T' between; nullopt otherwise.
std::optional<Stamp> parseStamp(std::string_view text);
// A CLI11 validator for parseStamp.
std::string checkStamp(const std::string& text);

// Output of one record: named fields in order.
struct Field {
  std::string name;
  std::string value;
  bool number = false;  // JSON: written bare (a number, true/false or an array)
  bool present = true;  // JSON: left out when false; CSV: empty
};
using Row = std::vector<Field>;
// CSV: a header line from the first row's names, then one line per row;
// JSON lines: one object per row.
void writeRows(std::ostream& out, Format format, const std::vector<Row>& rows, const std::vector<std::string>& header);
// The same a row at a time: the header line (CSV only), then each row.
void writeHeader(std::ostream& out, Format format, const std::vector<std::string>& header);
void writeRow(std::ostream& out, Format format, const Row& row);
std::string csvField(std::string_view value);
std::string jsonString(std::string_view value);

// Writes rows to --output FILE (atomically) or to io.out; false after an error reported on io.err.
bool emitRows(Io& io, const std::string& output, Format format, const std::vector<Row>& rows,
              const std::vector<std::string>& header);

// One user as the last user download hands it out. A string-ID (TFT) terminal
// fills userId, card, department and shifts; a numeric one pin2, cardBytes,
// group and zones.
struct DownloadedUser {
  int number = 0, privilege = 0, enabled = 0;
  char name[32] = {}, password[16] = {};
  char userId[32] = {};
  int card = 0, department = 0, shifts[4] = {};
  unsigned char cardBytes[5] = {};
  int pin2 = 0, group = 0, zones[4] = {};
};
// Hands every user of the connection's last user download to `take`, read in
// the terminal's form: by user ID when `stringIds`, else by number.
void forEachUser(void* handle, bool stringIds, const std::function<void(const DownloadedUser&)>& take);

// Keeps the process's standard output quiet while the report engine, which
// writes progress lines there, runs.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace vx
