// Sending one framed package to the report host over a fresh TCP connection and collecting
// everything the host answers until it closes. The HTTP uploader is a stub that never sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/tcp_socket.h"

class PharilUploader {
 public:
  virtual ~PharilUploader() = default;
  // Appends the host's answer to `response`; true once the host closed after the package went out.
  virtual bool Upload(const std::string& host, int32_t port, const std::string& payload, std::string& response) = 0;
};

class TcpUploader : public PharilUploader {
 public:
  // While the transport runs: 3 s to connect (the host's look-up included) and 3 s for the
  // whole answer; once it is stopping, 0.5 s each, and an answer still awaited when the stop
  // begins gets 0.5 s more at the most. An answer longer than one frame fails.
  bool Upload(const std::string& host, int32_t port, const std::string& payload, std::string& response) override;
};

class HttpUploader : public PharilUploader {
 public:
  bool Upload(const std::string&, int32_t, const std::string&, std::string&) override { return false; }
};

struct TcpConnection {
  platform::TcpSocket socket;
  bool connected = false;
  std::chrono::microseconds connect_timeout{3'000'000};
  std::chrono::milliseconds receive_timeout{3000};

  void Close() {
    socket.Close();
    connected = false;
  }
};

// Opens the socket (64 KiB buffers) and connects within the connection's time-out.
bool TcpConnect(TcpConnection& connection, uint32_t address, uint16_t port);
