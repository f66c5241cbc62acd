// The TCP upload: look-up, bounded connect, send, half-close, receive to the host's close.
#include "src/report/tcp_uploader.h"

#include <cstdio>

#include "src/report/reply_parsing.h"
#include "src/report/transport_mgr.h"

namespace {

constexpr int kSocketBufferBytes = 65536;
constexpr size_t kReceivePiece = 512;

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
    connection.receive_timeout = std::chrono::milliseconds(500);
  }
  if (port <= 0 || port > 0xFFFF) return false;
  const auto address = platform::ResolveIpv4(
      host, std::chrono::duration_cast<std::chrono::milliseconds>(connection.connect_timeout));
  if (!address) return false;
  if (!TcpConnect(connection, *address, static_cast<uint16_t>(port))) return false;
  if (payload.empty() || !connection.socket.SendAll(payload)) return false;
  connection.socket.ShutdownSend();
  // One deadline for the whole answer: a host that trickles bytes cannot hold a worker.
  const auto deadline = std::chrono::steady_clock::now() + connection.receive_timeout;
  size_t received = 0;
  while (true) {
    char piece[kReceivePiece];
    const int64_t n = connection.socket.Receive(piece, sizeof piece, deadline);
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
