// Winsock's stand-in for the reporting client's uploader: IPv4 host look-ups with a bounded wait,
// one TCP connection with a bounded connect, sends that never raise SIGPIPE, and receives that
// end at a deadline. Errors are Winsock numbers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kWsaeInterrupted = 10004;
inline constexpr int kWsaeInvalidArgument = 10022;
inline constexpr int kWsaeTooManySockets = 10024;
inline constexpr int kWsaeMessageSize = 10040;
inline constexpr int kWsaeAddressInUse = 10048;
inline constexpr int kWsaeNetworkDown = 10050;
inline constexpr int kWsaeNetworkUnreachable = 10051;
inline constexpr int kWsaeConnectionAborted = 10053;
inline constexpr int kWsaeConnectionReset = 10054;
inline constexpr int kWsaeNoBuffers = 10055;
inline constexpr int kWsaeNotConnected = 10057;
inline constexpr int kWsaeShutdown = 10058;
inline constexpr int kWsaeTimedOut = 10060;
inline constexpr int kWsaeConnectionRefused = 10061;
inline constexpr int kWsaeHostUnreachable = 10065;
inline constexpr int kWsaHostNotFound = 11001;

// The Winsock number for an errno value (10022, "invalid argument", for the unknown ones).
int WsaErrorFromErrno(int error);

// The host's first IPv4 address (network byte order). A dotted address is taken as it is; a
// name under ".invalid" fails at once; otherwise the resolver is asked and waited for at most
// `timeout`.
std::optional<uint32_t> ResolveIpv4(const std::string& host, std::chrono::milliseconds timeout);

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket() { Close(); }
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A new IPv4 stream socket; invalid (with last_error) when none can be made.
  static TcpSocket Open();

  bool valid() const { return fd_ >= 0; }
  // The Winsock number of the last failure.
  int last_error() const { return error_; }

  bool SetBufferSizes(int bytes);
  // Connects to address:port (network byte order address), waiting at most `timeout`.
  bool Connect(uint32_t address, uint16_t port, std::chrono::microseconds timeout);
  // Sends every byte; a peer that went away is an error (kWsaeConnectionReset), not a signal.
  bool SendAll(std::string_view bytes);
  bool ShutdownSend();
  // Up to `size` bytes: their count, 0 once the peer closed, -1 on an error or at the deadline
  // (kWsaeTimedOut).
  int64_t Receive(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline);
  void Close();

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  bool Failed(int error);

  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform
