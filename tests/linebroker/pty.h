#pragma once
// A pseudo-terminal pair standing in for the cable: the class under test opens
// the terminal end by its path, the test plays the device on the master end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

struct PtyPair {
  int master = -1;
  std::string path;

  PtyPair() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    // The device end is raw as well: no echo, no line editing.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::close(slave);
    path = name;
  }
  ~PtyPair() { hangUp(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void hangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void write(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads exactly count bytes (waiting at most guardMs for each piece).
  std::vector<std::uint8_t> read(std::size_t count, int guardMs = 10000) const {
    std::vector<std::uint8_t> out;
    while (out.size() < count) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, guardMs) <= 0) break;
      std::uint8_t buf[4096];
      ssize_t n = ::read(master, buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // True when the device end has bytes waiting now.
  bool hasInput() const {
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }
};

inline std::vector<std::uint8_t> allByteValues() {
  std::vector<std::uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}
