// vx events: registers for the terminal's events and prints each one as it
// arrives, until interrupted (or after --count events).
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <ostream>

#include "vx/commands.h"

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
    e.received = Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec}.text();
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

int eventsCommand(const EventsOptions& options, Io& io) {
  const Interruptible untilInterrupted;  // an interrupt is the normal end
  EventQueue queue;
  Connection c(options.target, io, &EventQueue::onEvent, reinterpret_cast<intptr_t>(&queue));
  if (!c) return kFailed;
  if (const int r = VX_RegEvent(c.handle(), options.mask); r != 1) {
    c.fail("registering for events", r);
    return kFailed;
  }
  const std::vector<std::string> header{"received", "event", "length", "data"};
  if (options.format == Format::Csv) writeRows(io.out, Format::Csv, {}, header);
  io.out.flush();
  int printed = 0;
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
    for (const Event& e : batch) {
      if (options.count != 0 && printed >= options.count) break;
      const Row row{{"received", e.received},
                    {"event", std::to_string(e.code), true},
                    {"length", std::to_string(e.data.size()), true},
                    {"data", hex(e.data)}};
      if (options.format == Format::Csv) {
        for (std::size_t i = 0; i < row.size(); ++i) io.out << (i ? "," : "") << row[i].value;
        io.out << "\n";
      } else {
        writeRows(io.out, Format::Json, {row}, header);
      }
      io.out.flush();
      ++printed;
    }
    if (stopping) break;
  }
  // Closing stops the reader thread before the queue goes out of scope.
  c.close();
  return kOk;
}

}  // namespace vx
