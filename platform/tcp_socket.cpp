// IPv4 TCP over POSIX sockets, with the look-up on a helper thread so that a slow resolver
// cannot hold the caller past its time-out.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/special_host.h"

namespace platform {
namespace {

struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cond;
  bool done = false;
  std::optional<uint32_t> address;
};

std::optional<uint32_t> AskResolver(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

int PollMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

}  // namespace

int WsaErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return kWsaeInterrupted;
    case EMFILE:
    case ENFILE: return kWsaeTooManySockets;
    case EMSGSIZE: return kWsaeMessageSize;
    case EADDRINUSE: return kWsaeAddressInUse;
    case ENETDOWN: return kWsaeNetworkDown;
    case ENETUNREACH: return kWsaeNetworkUnreachable;
    case ECONNABORTED: return kWsaeConnectionAborted;
    case ECONNRESET:
    case EPIPE: return kWsaeConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kWsaeNoBuffers;
    case ENOTCONN: return kWsaeNotConnected;
    case ESHUTDOWN: return kWsaeShutdown;
    case ETIMEDOUT:
    case EAGAIN: return kWsaeTimedOut;
    case ECONNREFUSED: return kWsaeConnectionRefused;
    case EHOSTUNREACH: return kWsaeHostUnreachable;
    default: return kWsaeInvalidArgument;
  }
}

std::optional<uint32_t> ResolveIpv4(const std::string& host, std::chrono::milliseconds timeout) {
  in_addr numeric{};
  if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) return numeric.s_addr;
  if (host.empty() || IsNeverResolvingHost(host)) return std::nullopt;
  // The helper thread owns its share of the state, so a look-up that outlives the wait ends
  // on its own without touching freed memory.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host] {
    std::optional<uint32_t> address = AskResolver(host);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->address = address;
    lookup->done = true;
    lookup->done_cond.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done_cond.wait_for(lock, timeout, [&] { return lookup->done; })) return std::nullopt;
  return lookup->address;
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

TcpSocket TcpSocket::Open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  TcpSocket socket(fd);
  if (fd < 0) socket.error_ = WsaErrorFromErrno(errno);
  return socket;
}

bool TcpSocket::Failed(int error) {
  error_ = error;
  return false;
}

bool TcpSocket::SetBufferSizes(int bytes) {
  if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0 ||
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
    return Failed(WsaErrorFromErrno(errno));
  return true;
}

bool TcpSocket::Connect(uint32_t address, uint16_t port, std::chrono::microseconds timeout) {
  if (fd_ < 0) return Failed(kWsaeInvalidArgument);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (!SetBlocking(fd_, false)) return Failed(WsaErrorFromErrno(errno));
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) return Failed(WsaErrorFromErrno(errno));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd entry{fd_, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&entry, 1, PollMs(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return Failed(ready == 0 ? kWsaeTimedOut : WsaErrorFromErrno(errno));
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Failed(WsaErrorFromErrno(errno));
    if (error != 0) return Failed(WsaErrorFromErrno(error));
  }
  if (!SetBlocking(fd_, true)) return Failed(WsaErrorFromErrno(errno));
  return true;
}

bool TcpSocket::SendAll(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failed(n == 0 ? kWsaeConnectionReset : WsaErrorFromErrno(errno));
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool TcpSocket::ShutdownSend() {
  if (::shutdown(fd_, SHUT_WR) != 0) return Failed(WsaErrorFromErrno(errno));
  return true;
}

int64_t TcpSocket::Receive(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, PollMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      Failed(ready == 0 ? kWsaeTimedOut : WsaErrorFromErrno(errno));
      return -1;
    }
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Failed(WsaErrorFromErrno(errno));
      return -1;
    }
    return n;
  }
}

void TcpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
