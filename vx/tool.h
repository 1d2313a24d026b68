#pragma once
// The vx command-line tool: every command is a function that takes its parsed
// options and the streams to write to, so that the program and the tests run
// the same code.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vx {

// Exit codes of every command.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The data was written, but the terminal counts a different number of records.
constexpr int kMismatch = 3;

// Where a command writes, and how it is told to stop.
struct Io {
  std::ostream& out;  // data (CSV, JSON lines) and summaries of commands without data
  std::ostream& err;  // errors, warnings and the progress bar
  bool progress = false;  // draw a progress bar on err (only when err is a terminal)
  // Set (by a signal handler or a test) to end a command that runs until interrupted.
  const std::atomic<bool>* stop = nullptr;
  // Answers to questions (a restore's confirmation); none: nothing is asked.
  std::istream* in = nullptr;
  bool stopRequested() const { return stop != nullptr && stop->load(); }
  // The system's error number of the first failed write to out, where known.
  const int* outError = nullptr;
  // A progress bar's line on err is unfinished: a message must begin a new line.
  bool barLineOpen = false;
};

// Runs the tool with its command line (argv[0] is the program name); the exit code.
int run(const std::vector<std::string>& args, Io& io);

}  // namespace vx
