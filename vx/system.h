#pragma once
// What the tool asks of the operating system directly: the console it draws
// on, its standard output, fresh files and folders, and other processes.
// system_posix.cpp and system_win32.cpp answer it.
#include <filesystem>
#include <string>

namespace vx::sys {

// The width in columns of the terminal or console standard error shows on;
// 0 when unknown (not a terminal).
int errorColumns();
// True when standard error is a terminal or console (progress bars are drawn there only).
bool errorIsTerminal();
// A descriptor for standard output of its own (not inherited by other
// programs; bytes written unchanged); -1 when there is none.
int duplicateOutput();
// The null device, open for writing (a descriptor); -1 on failure.
int openNullDevice();
// A new file `folder`/`prefix` + six random characters, open for writing
// (not inherited, bytes unchanged; on POSIX readable by its owner only, on
// Windows removable while open); -1 with errno set on failure.
int createUniqueFile(const std::filesystem::path& folder, const std::string& prefix,
                     std::filesystem::path& created);
// A new folder `folder`/`prefix` + six random characters; false on failure.
bool createUniqueFolder(const std::filesystem::path& folder, const std::string& prefix,
                        std::filesystem::path& created);
// This process's number.
long processId();
// False only when no process `pid` exists (one that may exist, or that this
// user may not see, counts as alive).
bool processMayBeAlive(long pid);

}  // namespace vx::sys
