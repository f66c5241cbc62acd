// The Winsock stand-in: look-ups, refused connections, sends to a peer that went away (no
// SIGPIPE), and receives that end at their deadline.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/src/common/raw_server.h"

namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port.
struct Listener {
  Listener() : fd(testing_support::ListenOnLoopback(port)) {}
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    // Marks the socket as closed, so that the destructor after an early Close() does not close a
    // descriptor number that may be in use again.
    fd = -1;
  }
  // Must stay declared before fd: members are initialised in this order, and the call that
  // initialises fd fills in the port. The other way round, the 0 would overwrite it.
  int port = 0;
  int fd = -1;
};

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

TEST(TcpSocket, LookUpsAnswerAddressesAndRefuseNamesThatNeverResolve) {
  EXPECT_EQ(platform::ResolveIpv4("127.0.0.1", 1s), kLoopback);
  EXPECT_EQ(platform::ResolveIpv4("localhost", 5s), kLoopback);
  EXPECT_FALSE(platform::ResolveIpv4("report.velmora.invalid", 5s));
  EXPECT_FALSE(platform::ResolveIpv4("", 5s));
}

TEST(TcpSocket, AClosedPortRefusesTheConnection) {
  Listener gone;
  // The port was free a moment ago and loses its listener on the next line, so nothing should
  // answer there.
  const auto port = static_cast<uint16_t>(gone.port);
  gone.Close();
  platform::TcpSocket socket = platform::TcpSocket::Open();
  ASSERT_TRUE(socket.valid());
  EXPECT_FALSE(socket.Connect(kLoopback, port, 3s));
  EXPECT_EQ(socket.last_error(), platform::kWsaeConnectionRefused);
}

TEST(TcpSocket, SendingToAPeerThatResetIsAnErrorNotASignal) {
  struct sigaction previous {};
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  // With the default action in place a SIGPIPE would kill the test process, whatever the runner
  // had set before.
  sigaction(SIGPIPE, &fatal, &previous);
  Listener listener;
  platform::TcpSocket socket = platform::TcpSocket::Open();
  ASSERT_TRUE(socket.Connect(kLoopback, static_cast<uint16_t>(listener.port), 3s));
  const int peer = ::accept(listener.fd, nullptr, nullptr);
  // Lingering for zero seconds turns the close into a reset instead of an orderly end.
  const linger abort_close{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  ::close(peer);
  char byte = 0;
  // Waiting for the reset here makes the send below fail for certain rather than depend on timing.
  EXPECT_EQ(socket.Receive(&byte, 1, std::chrono::steady_clock::now() + 5s), -1);  // the reset has arrived
  EXPECT_EQ(socket.last_error(), platform::kWsaeConnectionReset);
  EXPECT_FALSE(socket.SendAll(std::string(1 << 20, 'x')));
  EXPECT_EQ(socket.last_error(), platform::kWsaeConnectionReset);
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(TcpSocket, ReceiveEndsAtItsDeadlineAndAtThePeersClose) {
  Listener listener;
  platform::TcpSocket socket = platform::TcpSocket::Open();
  ASSERT_TRUE(socket.Connect(kLoopback, static_cast<uint16_t>(listener.port), 3s));
  const int peer = ::accept(listener.fd, nullptr, nullptr);
  char buffer[16];
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, std::chrono::steady_clock::now() + 50ms), -1);
  EXPECT_EQ(socket.last_error(), platform::kWsaeTimedOut);
  ASSERT_EQ(::send(peer, "hi", 2, 0), 2);
  ::close(peer);
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s), 2);
  // The two bytes sent before the close arrive first; then 0 tells the orderly end apart from the
  // -1 of an error or a deadline.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s), 0);
}

}  // namespace
