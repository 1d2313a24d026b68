// The broadcast text command. Broadcasts are sent only inside a network
// namespace that the test creates in a forked child, so nothing reaches the
// machine's real interfaces; where no namespace can be made the test is skipped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "vxsdk.h"

namespace {
constexpr int kNoNamespace = 77;

// Runs `body` in a child inside a fresh network namespace set up by
// `network` (shell commands); the child's exit status, or kNoNamespace.
int inNamespace(const char* network, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return kNoNamespace;
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(kNoNamespace);
    if (*network != '\0' && std::system(network) != 0) _exit(kNoNamespace);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::vector<std::string> boxes;
void captureBoxes() {
  vxp::setMessageBoxHandler([](const char* text, const char* caption) {
    boxes.push_back(std::string(caption) + "|" + text);
    return vxp::kIdOk;
  });
}

TEST(Broadcast, SendsTheTextCommandToEveryTerminal) {
  const int status = inNamespace(
      "ip link set lo up && ip link add vxb0 type veth peer name vxb1 && ip addr add 10.254.0.1/24 dev vxb0 && "
      "ip link set vxb0 up && ip link set vxb1 up && ip route add default dev vxb0",
      [] {
        const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(65535);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 3;
        timeval tv{5, 0};
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        captureBoxes();
        if (VX_SendBroadcastCommand(7, 1, 2) != 0) return 4;
        char buf[64] = {};
        if (::recv(rx, buf, sizeof buf, 0) != 10 || std::memcmp(buf, "#VXT*1*2*#", 10) != 0) return 5;
        return boxes == std::vector<std::string>{"SENDBROADCASTDATA|1", "SendText|0"} ? 0 : 6;
      });
  if (status == kNoNamespace) GTEST_SKIP() << "cannot create a network namespace here (needs root and iproute2)";
  EXPECT_EQ(status, 0);
}

TEST(Broadcast, ANetworkWithoutInterfacesReportsTheFailure) {
  const int status = inNamespace("", [] {
    captureBoxes();
    if (VX_SendBroadcastCommand(0, 3, 4) != -1) return 4;
    if (boxes.size() != 3 || boxes[0].rfind("sendto error|status=", 0) != 0) return 5;
    return boxes[1] == "SENDBROADCASTDATA|-1" && boxes[2] == "SendText|1" ? 0 : 6;
  });
  if (status == kNoNamespace) GTEST_SKIP() << "cannot create a network namespace here (needs root)";
  EXPECT_EQ(status, 0);
}
}  // namespace
