// vx events: registers for the terminal's events and prints each one as it
// arrives, until interrupted (or after --count events); notices a terminal
// that went away, and with --follow connects again.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <ostream>

#include "vx/commands.h"
#include "vx/punch.h"

namespace vx {
namespace {
struct Event {
  std::string received;  // host time of arrival
  int code = 0;
  std::vector<unsigned char> data;
};

// Filled on the connection's reader thread, emptied on the command's thread.
struct EventQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Event> events;

  static int onEvent(intptr_t self, int code, int length, const unsigned char* data) {
    auto* q = reinterpret_cast<EventQueue*>(self);
    Event e;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    e.received =
        Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec}.text();
    e.code = code;
    if (data != nullptr && length > 0) e.data.assign(data, data + length);
    {
      std::lock_guard lock(q->mutex);
      q->events.push_back(std::move(e));
    }
    q->arrived.notify_one();
    return 0;
  }
};

const std::vector<std::string> kEventHeader{"received", "event",  "user", "time", "verify",
                                            "state",    "length", "data", "note"};

// The attendance event: someone punched. Its payload, little-endian, comes in
// two forms told apart by their length:
// - 32 bytes (terminals with user ID texts): the user ID zero-padded to 24
//   bytes, the device time (4), the verify mode (1), the in/out state (1), two
//   zero bytes;
// - 8 bytes (terminals with numbers): the user's internal number (2), the
//   device time (4), the verify mode (1), the in/out state (1).
constexpr std::size_t kStringIdForm = 32;
constexpr std::size_t kNumericForm = 8;
constexpr std::size_t kUserIdBytes = 24;

// A device time: seconds on a calendar of 12 months of 31 days from 2000.
Stamp deviceStamp(std::uint32_t t) {
  const std::uint32_t days = t / 86400;
  return Stamp{static_cast<int>(days / 372 + 2000), static_cast<int>(days / 31 % 12 + 1),
               static_cast<int>(days % 31 + 1),     static_cast<int>(t / 3600 % 24),
               static_cast<int>(t / 60 % 60),       static_cast<int>(t % 60)};
}

std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

std::optional<Punch> decodePunch(const std::vector<unsigned char>& b, std::string& why) {
  Punch p;
  std::size_t timeAt = 0;
  if (b.size() == kStringIdForm) {
    const std::size_t length = std::find(b.begin(), b.begin() + kUserIdBytes, 0) - b.begin();
    const bool text =
        length > 0 && std::all_of(b.begin(), b.begin() + length, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
    const bool padded =
        std::all_of(b.begin() + length, b.begin() + kUserIdBytes, [](unsigned char c) { return c == 0; });
    if (!text || !padded || b[30] != 0 || b[31] != 0) {
      why = "attendance event with a garbled user ID; shown raw";
      return std::nullopt;
    }
    p.user.assign(b.begin(), b.begin() + length);
    timeAt = kUserIdBytes;
  } else if (b.size() == kNumericForm) {
    const unsigned number = b[0] | b[1] << 8;
    if (number == 0) {
      why = "attendance event without a user number; shown raw";
      return std::nullopt;
    }
    p.user = std::to_string(number);
    timeAt = 2;
  } else {
    why = "attendance event of " + std::to_string(b.size()) + " bytes (expected " + std::to_string(kNumericForm) +
          " or " + std::to_string(kStringIdForm) + "); shown raw";
    return std::nullopt;
  }
  const std::uint32_t t = u32At(b, timeAt);
  p.time = deviceStamp(t);
  if (t > 0x7FFFFFFF || !p.time.valid()) {
    why = "attendance event with an impossible time; shown raw";
    return std::nullopt;
  }
  p.verify = b[timeAt + 4];
  p.state = b[timeAt + 5];
  return p;
}

namespace {

std::string hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}
}  // namespace

namespace {
// An attendance event with its punch decoded; every other event, and an
// attendance event that cannot be decoded (with a note why), as raw bytes.
void printEvent(Io& io, Format format, const Event& e) {
  std::string note;
  std::optional<Punch> punch;
  if (e.code == kAttendanceEvent) punch = decodePunch(e.data, note);
  const bool decoded = punch.has_value();
  const Punch p = punch.value_or(Punch{});
  const Row row{{"received", e.received},
                {"event", std::to_string(e.code), true},
                {"user", p.user, false, decoded},
                {"time", p.time.text(), false, decoded},
                {"verify", std::to_string(p.verify), true, decoded},
                {"state", std::to_string(p.state), true, decoded},
                {"length", std::to_string(e.data.size()), true},
                {"data", hex(e.data)},
                {"note", note, false, !note.empty()}};
  writeRow(io.out, format, row);
  io.out.flush();
}

enum class Ending { Done, Failed, Lost };

// One connection's share of the command: registers, prints, and asks the
// terminal for its firmware version whenever it was quiet for the check
// interval, so that a terminal that went away is noticed.
Ending follow(const EventsOptions& options, Io& io, EventQueue& queue, int& printed, bool& headerWritten) {
  Connection c(options.target, io, &EventQueue::onEvent, reinterpret_cast<intptr_t>(&queue));
  if (!c) return Ending::Lost;
  if (const int r = VX_RegEvent(c.handle(), options.mask); r != 1) {
    c.fail("registering for events", r);
    return Ending::Failed;
  }
  if (!headerWritten && options.format == Format::Csv) {
    writeHeader(io.out, Format::Csv, kEventHeader);
    io.out.flush();
  }
  headerWritten = true;
  using Clock = std::chrono::steady_clock;
  auto lastHeard = Clock::now();
  std::optional<Interruptible> untilInterrupted(std::in_place);  // an interrupt is the normal end
  Ending ending = Ending::Done;
  while (options.count == 0 || printed < options.count) {
    // Events that arrived before the stop are still printed.
    const bool stopping = io.stopRequested();
    std::deque<Event> batch;
    {
      std::unique_lock lock(queue.mutex);
      if (!stopping)
        queue.arrived.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue.events.empty(); });
      batch.swap(queue.events);
    }
    if (!batch.empty()) lastHeard = Clock::now();
    for (const Event& e : batch) {
      if (options.count != 0 && printed >= options.count) break;
      printEvent(io, options.format, e);
      ++printed;
    }
    if (!io.out.good()) {
      ending = Ending::Failed;
      break;
    }
    if (stopping) break;
    if (options.check > 0 && Clock::now() - lastHeard >= std::chrono::seconds(options.check)) {
      // The check blocks for the SDK's time-out; an interrupt then ends the program at once.
      untilInterrupted.reset();
      char version[64] = {};
      const int r = VX_GetFirmwareVersion(c.handle(), version);
      untilInterrupted.emplace();
      if (r != 1) {
        io.err << "vx: " << c.target().where() << ": the terminal stopped answering (no answer to a check after "
               << options.check << " s without events)\n";
        ending = Ending::Lost;
        break;
      }
      lastHeard = Clock::now();
    }
  }
  // Closing stops the reader thread before the queue goes out of scope.
  c.close();
  return ending;
}
}  // namespace

int eventsCommand(const EventsOptions& options, Io& io) {
  EventQueue queue;
  int printed = 0;
  bool headerWritten = false;
  for (;;) {
    const Ending ending = follow(options, io, queue, printed, headerWritten);
    if (ending == Ending::Done) return outputWritten(io) ? kOk : kFailed;
    if (ending == Ending::Failed || !options.follow) {
      if (ending == Ending::Failed && !io.out.good()) outputWritten(io);
      return kFailed;
    }
    // --follow: try again every few seconds until the terminal is back or the command is stopped.
    io.err << "vx: " << options.target.where() << ": reconnecting\n";
    const Interruptible waiting;
    for (int i = 0; i < 30 && !io.stopRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (io.stopRequested()) return kOk;
  }
}

}  // namespace vx
