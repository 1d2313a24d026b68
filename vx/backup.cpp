// vx backup, vx restore, vx firmware and vx files: whole bodies of data
// between this computer and a terminal.
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

#include "platform/msgbox.h"
#include "vx/commands.h"

namespace vx {
namespace {
// The SDK's message boxes become lines on stderr while a command runs.
class BoxesToStderr {
 public:
  // Installs a handler that prints each message on stderr, with its caption when not empty, and
  // returns kIdOk so the SDK carries on as if the box had been confirmed. The lambda holds `io` by
  // reference, so the object must not outlive it.
  explicit BoxesToStderr(Io& io) {
    previous_ = vxp::setMessageBoxHandler([&io](const char* text, const char* caption) {
      io.err << "vx: terminal: " << (*caption != '\0' ? std::string(caption) + ": " : std::string()) << text << "\n";
      return vxp::kIdOk;
    });
  }
  // Restores whatever handler was installed before, so nesting and early returns leave the
  // previous behaviour in place.
  ~BoxesToStderr() { vxp::setMessageBoxHandler(previous_); }

 private:
  vxp::MessageBoxHandler previous_;
};

// Runs one SDK call with a progress bar; reports a failure.
int transfer(const Target& target, Io& io, const std::string& what, const std::function<int(void*)>& call) {
  // Connects, routes message boxes to stderr and announces the step, then runs the call while a
  // progress bar shows.
  Connection c(target, io);
  if (!c) return kFailed;
  BoxesToStderr boxes(io);
  c.doing(what);
  int result = 0;
  {
    ProgressBar bar(c, io, what);
    result = call(c.handle());
  }
  // The SDK call's result is compared with VX_OK; any other value is reported through the
  // connection and becomes kFailed.
  if (result != VX_OK) {
    c.fail(what, result);
    return kFailed;
  }
  return kOk;
}

// --yes skips the question. Without an input stream the restore is refused with a hint instead of
// blocking. Only "y", "Y" or "yes" confirm, so an empty line or end of input means no.
bool confirmed(const TransferOptions& options, Io& io) {
  if (options.yes) return true;
  if (io.in == nullptr) {
    io.err << "vx: restore replaces the data on " << options.target.where() << "; add --yes to go ahead\n";
    return false;
  }
  io.err << "Replace the data on " << options.target.where() << " with " << options.file << "? [y/N] " << std::flush;
  std::string answer;
  std::getline(*io.in, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}
}  // namespace

int backupCommand(const TransferOptions& options, Io& io) {
  // The SDK gets an absolute path, while the success message repeats the name the user typed.
  const std::string file = std::filesystem::absolute(options.file).string();
  const int code = transfer(options.target, io, options.files ? "backing up the files" : "backing up",
                            [&](void* h) { return options.files ? VX_BackupDataExt(h, file.c_str())
                                                                : VX_BackupData(h, file.c_str()); });
  if (code == kOk) io.out << "backed up into " << options.file << "\n";
  return code;
}

int restoreCommand(const TransferOptions& options, Io& io) {
  // Checked before the question and before connecting, so a wrong path costs no prompt and no
  // network round trip.
  if (!std::filesystem::is_regular_file(options.file)) {
    io.err << "vx: " << options.file << ": no such file\n";
    return kFailed;
  }
  // Declining counts as a usage exit, not as a failed transfer.
  if (!confirmed(options, io)) return kUsage;
  const std::string file = std::filesystem::absolute(options.file).string();
  const int code = transfer(options.target, io, options.files ? "restoring the files" : "restoring",
                            [&](void* h) { return options.files ? VX_RestoreDataExt(h, file.c_str())
                                                                : VX_RestoreData(h, file.c_str()); });
  if (code == kOk) io.out << "restored from " << options.file << "\n";
  return code;
}

int firmwareCommand(const TransferOptions& options, Io& io) {
  const int code = transfer(options.target, io, "updating the firmware",
                            [&](void* h) { return VX_UpdateFirmware(h, options.file.c_str()); });
  if (code == kOk) io.out << "firmware updated from " << options.file << "\n";
  return code;
}

int filesCommand(const FilesOptions& options, Io& io) {
  // `put` hands the name to VX_PutCustomFile, and `get` hands it to VX_GetCustomFile.
  if (options.put) {
    const int code = transfer(options.target, io, "storing " + options.name,
                              [&](void* h) { return VX_PutCustomFile(h, options.name.c_str()); });
    if (code == kOk) io.out << "stored " << options.name << "\n";
    return code;
  }
  const int code = transfer(options.target, io, "fetching " + options.name,
                            [&](void* h) { return VX_GetCustomFile(h, options.name.c_str()); });
  if (code == kOk) io.out << "fetched " << options.name << " into the folder of the vx program\n";
  return code;
}

}  // namespace vx
