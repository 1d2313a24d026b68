// The serial front end: a pseudo-terminal master played by two threads. The
// receiving thread paces what the host wrote, plays the modem in command mode
// and forwards decoded frames to the terminals as UDP datagrams on loopback;
// the sending thread frames the terminals' answers and writes them paced.
#include "sim/serial_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "standins/brokerlink/lineframe.h"

namespace vxsim {
namespace {
using Clock = std::chrono::steady_clock;

// errno is read when the exception is built, so this must be called right after the failing call.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Line time of n bytes: start, 8 data and stop bits each.
Clock::duration lineTime(std::size_t bytes, std::uint32_t baud) {
  // Each byte takes ten bit times: 1152 bytes at 115200 baud take 0.1 s.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes * 10.0 / baud));
}
}  // namespace

class SerialLine::Impl {
 public:
  explicit Impl(Config config) : config_(config), modem_(config.modem) {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) fail("vxsim: openpty");
    // Both ends go raw so the line discipline translates no byte. The master is made nonblocking
    // so writeAll can wait with poll instead.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::tcsetattr(master_, TCSANOW, &t);
    // The slave stays open here too, so that the line does not hang up
    // between the host's openings.
    slave_ = slave;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
    // The socket is bound to loopback with port 0, so the system picks the port. Terminals answer
    // to it, and send() tells machines apart by the source port.
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) fail("vxsim: socket");
    // The large receive buffer lets answers pile up while the sending thread sleeps in writePaced.
    const int size = 4 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) fail("vxsim: bind");
    // The eventfd wakes both threads' polls at shutdown.
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // The threads start last, after every descriptor they use is open.
    receiver_ = std::thread([this] { receive(); });
    sender_ = std::thread([this] { send(); });
  }

  ~Impl() {
    // stopping_ is set first, then the eventfd write wakes any poll. Both threads are joined
    // before the descriptors close, so neither touches a closed one.
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    receiver_.join();
    sender_.join();
    ::close(wake_);
    ::close(socket_);
    ::close(slave_);
    ::close(master_);
  }

  std::string path_;
  Config config_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::uint16_t, std::uint16_t> portOfMachine_;  // terminal's UDP port by machine number
  std::optional<ModemConfig> modem_;
  bool inCall_ = false;
  std::vector<std::string> commands_;
  LineFaults faults_;
  std::mt19937 random_{1};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> toHost_{0};

  // Writes bytes toward the host at the line's pace.
  void writePaced(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    // At 115200 baud a chunk is 115 bytes, about 10 ms of line; below 1000 baud it is one byte.
    const std::size_t chunk = std::max<std::size_t>(1, config_.baud / 1000);  // about 10 ms of line
    // Raising txDue_ to now keeps idle time from being saved up as a burst. writeMutex_ keeps the
    // two threads' writes from interleaving.
    txDue_ = std::max(txDue_, Clock::now());
    for (std::size_t at = 0; at < bytes.size() && !stopping_;) {
      const std::size_t n = std::min(chunk, bytes.size() - at);
      // A failed write abandons the rest and leaves toHost_ unchanged.
      if (!writeAll(bytes.subspan(at, n))) return;
      at += n;
      txDue_ += lineTime(n, config_.baud);
      std::this_thread::sleep_until(txDue_);
    }
    toHost_ += bytes.size();
  }

  void writeText(const std::string& text) {
    writePaced({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

 private:
  bool writeAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      // EINTR retries at once. EAGAIN, when the host is not reading, falls through to a 50 ms wait
      // for room; other errors give up.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return false;
      // The host is not reading: wait, unless the line is being shut down.
      pollfd p{master_, POLLOUT, 0};
      if (stopping_) return false;
      ::poll(&p, 1, 50);
    }
    return true;
  }

  void receive() {
    std::uint8_t buffer[4096];
    Clock::time_point rxDue = Clock::now();
    while (!stopping_) {
      pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
      // The 100 ms timeout lets the loop recheck stopping_; a wake on the eventfd ends the thread.
      if (::poll(p, 2, 100) <= 0) continue;
      if (p[1].revents != 0) return;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        // No host has the line open (EIO): wait a little for one.
        if (n < 0 && errno == EIO) ::poll(&p[1], 1, 20);
        continue;
      }
      // Bytes arrive no faster than the line carries them.
      rxDue = std::max(rxDue, Clock::now()) + lineTime(static_cast<std::size_t>(n), config_.baud);
      std::this_thread::sleep_until(rxDue);
      for (ssize_t i = 0; i < n; ++i) onByte(buffer[i]);
    }
  }

  void onByte(std::uint8_t b) {
    bool commandMode = false;
    {
      std::lock_guard lock(mutex_);
      // Modem state is shared with the public setters and the sending thread, so it is read under
      // the mutex; the byte is then handled without it.
      commandMode = modem_.has_value() && !inCall_;
    }
    if (commandMode) {
      onCommandByte(b);
      return;
    }
    if (modem_) {
      // "+++ATH" with its carriage return hangs up a call.
      escape_.push_back(static_cast<char>(b));
      // Only the last 7 bytes are kept, exactly the length of the hang-up sequence.
      if (escape_.size() > 7) escape_.erase(0, escape_.size() - 7);
      if (escape_ == "+++ATH\r") {
        escape_.clear();
        // The earlier bytes of the sequence were already fed to the decoder; the reset drops that
        // partial input.
        decoder_.reset();
        {
          std::lock_guard lock(mutex_);
          inCall_ = false;
          commands_.push_back("+++ATH");
          changed_.notify_all();
        }
        writeText("\r\nOK\r\n");
        return;
      }
    }
    const std::uint8_t one[1] = {b};
    decoder_.feed(one, [&](const lineframe::Frame& frame) { forward(frame); });
    // The dropped count is the frames the decoder rejected plus frames travelling the wrong way.
    dropped_ = decoder_.dropped() + foreign_;
  }

  void forward(const lineframe::Frame& frame) {
    // Frames headed to the host are counted as foreign, while frames for an unattached machine
    // vanish uncounted.
    if (frame.direction != lineframe::kToDevice) {
      ++foreign_;
      return;
    }
    std::uint16_t port = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = portOfMachine_.find(frame.machine);
      if (it == portOfMachine_.end()) return;  // another terminal's host, or nobody
      port = it->second;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(socket_, frame.payload.data(), frame.payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }

  void onCommandByte(std::uint8_t b) {
    ModemConfig modem;
    {
      std::lock_guard lock(mutex_);
      // Working from a copy lets the command be answered, dial wait included, without holding the
      // mutex.
      modem = *modem_;
    }
    // The echo goes out before the byte is interpreted.
    if (modem.echo && modem.answersAt) {
      const std::uint8_t one[1] = {b};
      writePaced(one);
    }
    if (b == '\n') return;
    if (b != '\r') {
      // Lines are uppercased and cut at 256 characters; the rest up to the carriage return is
      // discarded.
      if (line_.size() < 256) line_.push_back(static_cast<char>(std::toupper(b)));
      return;
    }
    const std::string command = line_;
    line_.clear();
    if (command.empty()) return;
    {
      std::lock_guard lock(mutex_);
      // Every nonempty line is recorded and waiters are woken, even when the modem gives no
      // answers.
      commands_.push_back(command);
      changed_.notify_all();
    }
    if (!modem.answersAt) return;
    std::string result = "ERROR";
    // Any other command, ATZ for one, gets ERROR.
    if (command == "AT" || command == "ATH" || command == "ATH0" || command == "+++ATH") {
      result = "OK";
    } else if (command == "ATE0" || command == "ATE1") {
      std::lock_guard lock(mutex_);
      // This changes the stored configuration; the echo for this command was already decided from
      // the copy.
      modem_->echo = command == "ATE1";
      result = "OK";
    } else if (command.rfind("ATD", 0) == 0) {
      if (modem.dialDelayMs > 0) {
        // Waiting on the eventfd lets shutdown cut a long dial delay short.
        pollfd w{wake_, POLLIN, 0};
        ::poll(&w, 1, modem.dialDelayMs);
      }
      switch (modem.dial) {
        case DialOutcome::Connect: result = "CONNECT 9600"; break;
        case DialOutcome::Busy: result = "BUSY"; break;
        case DialOutcome::NoCarrier: result = "NO CARRIER"; break;
        case DialOutcome::NoDialtone: result = "NO DIALTONE"; break;
        // A silent dial sends nothing, not even babble.
        case DialOutcome::Silent: return;
      }
    }
    if (modem.babble > 0) {
      std::string chatter(modem.babble, ' ');
      // Babble cycles printable bytes from '!': a babble of 3 writes !"#.
      for (std::size_t i = 0; i < chatter.size(); ++i) chatter[i] = static_cast<char>('!' + i % 90);
      writeText(chatter);
    }
    writeText("\r\n" + result + "\r\n");
    // From CONNECT on, the line carries frames; the decoder starts empty so command text never
    // joins a frame.
    if (result.rfind("CONNECT", 0) == 0) {
      std::lock_guard lock(mutex_);
      inCall_ = true;
      decoder_.reset();
    }
  }

  void send() {
    std::vector<std::uint8_t> packet(65536);
    while (!stopping_) {
      pollfd p[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if (p[1].revents != 0) return;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(socket_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      std::optional<std::uint16_t> machine;
      bool connected = true;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [m, port] : portOfMachine_) {
          // The machine is found by the source port; if two machines share one port, the higher
          // number wins.
          if (port == ntohs(from.sin_port)) machine = m;
        }
        connected = !modem_ || inCall_;
      }
      // Without a call nothing reaches the host through a modem.
      if (!machine || !connected) continue;
      auto frame = lineframe::encodeFrame(lineframe::kToHost, *machine,
                                          {packet.data(), static_cast<std::size_t>(n)});
      writePaced(damaged(std::move(frame)));
    }
  }

  std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> frame) {
    std::lock_guard lock(mutex_);
    std::uniform_real_distribution<double> share(0, 1);
    std::vector<std::uint8_t> out;
    // A fault draws only when its share is above zero, so the set of faults given shapes the later
    // draws; the same seed and settings repeat them.
    if (faults_.noise > 0 && share(random_) < faults_.noise) {
      // Noise is 1 to 64 random bytes placed before the frame.
      const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 64)(random_);
      for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(random_()));
    }
    if (faults_.corrupt > 0 && share(random_) < faults_.corrupt && frame.size() > 2) {
      // Positions 1 to size-2 spare the frame's first and last bytes.
      const std::size_t at = std::uniform_int_distribution<std::size_t>(1, frame.size() - 2)(random_);
      frame[at] = static_cast<std::uint8_t>(frame[at] ^ (1u + random_() % 255u));
    }
    if (faults_.cut > 0 && share(random_) < faults_.cut && frame.size() > 2) {
      // A cut keeps 1 to size-1 bytes, never the whole frame and never none.
      frame.resize(std::uniform_int_distribution<std::size_t>(1, frame.size() - 1)(random_));
    }
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  int socket_ = -1;
  int wake_ = -1;
  // Read by both threads and the destructor without the mutex.
  std::atomic<bool> stopping_{false};
  std::thread receiver_;
  std::thread sender_;
  std::mutex writeMutex_;
  Clock::time_point txDue_{};
  // Receiving thread only.
  lineframe::FrameDecoder decoder_;
  std::uint64_t foreign_ = 0;
  std::string line_;
  std::string escape_;
};

SerialLine::SerialLine(Config config) : impl_(std::make_unique<Impl>(config)) {}
SerialLine::~SerialLine() = default;

std::string SerialLine::path() const { return impl_->path_; }

void SerialLine::attach(std::uint16_t machine, Simulator& terminal) {
  std::lock_guard lock(impl_->mutex_);
  // This replaces any terminal attached earlier under the same machine number.
  impl_->portOfMachine_[machine] = terminal.port();
}

void SerialLine::setFaults(LineFaults faults) {
  std::lock_guard lock(impl_->mutex_);
  impl_->faults_ = faults;
  // Reseeding restarts the damage sequence, so the same faults and traffic repeat it.
  impl_->random_.seed(faults.seed);
}

// Read without the mutex; the receiving thread updates it after every byte.
std::uint64_t SerialLine::framesDropped() const { return impl_->dropped_.load(); }
std::uint64_t SerialLine::bytesToHost() const { return impl_->toHost_.load(); }

void SerialLine::setModem(ModemConfig modem) {
  std::lock_guard lock(impl_->mutex_);
  // inCall_ is left as it is, so a modem set during a call leaves the call open.
  impl_->modem_ = modem;
}

std::vector<std::string> SerialLine::modemCommands() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->commands_;
}

bool SerialLine::waitModemCommands(std::size_t count, int timeoutMs) const {
  std::unique_lock lock(impl_->mutex_);
  // This counts all commands recorded since start, not only new ones; the result is false on
  // timeout.
  return impl_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return impl_->commands_.size() >= count; });
}

bool SerialLine::inCall() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->inCall_;
}

void SerialLine::hangUpRemote() {
  {
    std::lock_guard lock(impl_->mutex_);
    // inCall_ is cleared before the text is written, so send() stops forwarding frames; without a
    // call nothing is written.
    if (!impl_->inCall_) return;
    impl_->inCall_ = false;
  }
  impl_->writeText("\r\nNO CARRIER\r\n");
}

}  // namespace vxsim
