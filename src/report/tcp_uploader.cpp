// The TCP upload: look-up, bounded connect, send, half-close, receive to the host's close.
#include "src/report/tcp_uploader.h"

#include <algorithm>
#include <cstdio>

#include "src/report/reply_parsing.h"
#include "src/report/transport_mgr.h"

namespace {

constexpr int kSocketBufferBytes = 65536;
constexpr size_t kReceivePiece = 512;
constexpr auto kStoppingReceiveTimeout = std::chrono::milliseconds(500);
constexpr auto kReceiveSlice = std::chrono::milliseconds(100);

void ReportReceiveError(int error) {
  std::printf("recv failed with error: %d\n", error);
  std::fflush(stdout);
}

}  // namespace

bool TcpConnect(TcpConnection& connection, uint32_t address, uint16_t port) {
  connection.socket = platform::TcpSocket::Open();
  if (!connection.socket.valid()) return false;
  if (!connection.socket.SetBufferSizes(kSocketBufferBytes) ||
      !connection.socket.Connect(address, port, connection.connect_timeout)) {
    connection.Close();
    return false;
  }
  connection.connected = true;
  return true;
}

bool TcpUploader::Upload(const std::string& host, int32_t port, const std::string& payload, std::string& response) {
  TcpConnection connection;
  if (!TransportMgr::GetInstance().running()) {
    connection.connect_timeout = std::chrono::microseconds(500'000);
    connection.receive_timeout = kStoppingReceiveTimeout;
  }
  if (port <= 0 || port > 0xFFFF) return false;
  const auto address = platform::ResolveIpv4(
      host, std::chrono::duration_cast<std::chrono::milliseconds>(connection.connect_timeout));
  if (!address) return false;
  if (!TcpConnect(connection, *address, static_cast<uint16_t>(port))) return false;
  if (payload.empty() || !connection.socket.SendAll(payload)) return false;
  connection.socket.ShutdownSend();
  // One deadline for the whole answer: a host that trickles bytes cannot hold a worker. It is
  // waited for in slices, so that a stop of the transport cuts what is left of it to the
  // stopping time-out and Stop is never held up by a host that does not answer.
  auto deadline = std::chrono::steady_clock::now() + connection.receive_timeout;
  bool stopping_seen = !TransportMgr::GetInstance().running();
  size_t received = 0;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (!stopping_seen && !TransportMgr::GetInstance().running()) {
      stopping_seen = true;
      deadline = std::min(deadline, now + kStoppingReceiveTimeout);
    }
    const auto slice_end = std::min(deadline, now + kReceiveSlice);
    char piece[kReceivePiece];
    const int64_t n = connection.socket.Receive(piece, sizeof piece, slice_end);
    if (n < 0 && connection.socket.last_error() == platform::kWsaeTimedOut && slice_end < deadline) continue;
    if (n == 0) return true;
    if (n < 0) {
      ReportReceiveError(connection.socket.last_error());
      return false;
    }
    received += static_cast<size_t>(n);
    if (received > kMaxReplyBytes) {
      ReportReceiveError(platform::kWsaeMessageSize);
      return false;
    }
    response.append(piece, static_cast<size_t>(n));
  }
}
