// The broadcast of the UDP transport. Linux only: it sends inside a network
// namespace of its own (fork, unshare), which keeps the broadcast off the
// machine's real interfaces; elsewhere a broadcast would leave on them.
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "transport.h"

namespace {
using enginetest::Transport;

// Broadcasts are sent only inside a network namespace of the test's own, with
// a veth pair: nothing reaches the machine's real interfaces.
TEST(Broadcast, ReachesTheLocalNetworkInsideAPrivateNamespace) {
  Transport t;
  ASSERT_TRUE(t.broadcast);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    if (std::system("ip link set lo up && ip link add vxb0 type veth peer name vxb1 && ip addr add 10.254.0.1/24 dev vxb0 && "
                    "ip link set vxb0 up && ip link set vxb1 up && ip route add default dev vxb0") != 0)
      _exit(77);
    int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(rx, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(65535);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
    timeval tv{2, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (t.broadcast("#VXT*1*2*#") != 1) _exit(4);
    char buf[64];
    ssize_t n = ::recv(rx, buf, sizeof buf, 0);
    if (n != 10 || std::memcmp(buf, "#VXT*1*2*#", 10) != 0) _exit(5);
    if (t.broadcast("") != 1) _exit(6);
    n = ::recv(rx, buf, sizeof buf, 0);
    _exit(n == 0 ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot create a network namespace here (needs root and iproute2)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
}  // namespace
