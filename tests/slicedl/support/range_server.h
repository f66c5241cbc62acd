// A small HTTP/1.1 file server on 127.0.0.1 (plain or TLS) for the downloader's tests and
// benchmarks: HEAD, single byte ranges, keep-alive, a rate cap and a live byte count.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace slicedl_test {

// The local service (velmora-devserver) has the general fault switches; these are what the
// tests need beyond it: a rate cap with a live byte count, a 206 for another range, and a
// server that announces it takes no ranges.
struct Faults {
  std::atomic<int64_t> corrupt_offset{-1};      // send the byte at this file offset inverted
  std::atomic<int64_t> rate_per_connection{0};  // bytes per second per reply, 0 = no cap
  std::atomic<bool> wrong_content_range{false}; // 206 whose Content-Range starts one byte later
  std::atomic<bool> accept_ranges_none{false};  // HEAD says "Accept-Ranges: none"
};

// A CA and a server certificate for 127.0.0.1, made with the openssl tool.
struct TestCertificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};
TestCertificates MakeTestCertificates(const std::filesystem::path& dir);

class RangeServer {
 public:
  // Plain HTTP; with certificates, HTTPS.
  RangeServer();
  explicit RangeServer(const TestCertificates& tls);
  ~RangeServer();
  RangeServer(const RangeServer&) = delete;
  RangeServer& operator=(const RangeServer&) = delete;

  // Serves the host file at `url_path` (e.g. "/f.bin"). "/redirect<url_path>" answers 302 to it.
  void AddFile(const std::string& url_path, const std::filesystem::path& file);
  // A path that answers 302 with this Location.
  void AddRedirect(const std::string& url_path, const std::string& location);
  int port() const { return port_; }
  std::string Url(const std::string& url_path) const;

  Faults& faults() { return faults_; }
  int64_t bytes_sent() const { return bytes_sent_.load(); }
  // Waits until no reply body is being sent (a client that went away has been noticed).
  void WaitIdle() const;

 private:
  struct Conn;
  void AcceptLoop();
  void Serve(int fd);
  bool Send(Conn& c, const char* data, size_t size);
  bool Handle(Conn& c, const std::string& head);
  bool SendBody(Conn& c, const std::filesystem::path& file, int64_t first, int64_t length);

  bool tls_ = false;
  void* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, std::filesystem::path> files_;
  std::map<std::string, std::string> redirects_;
  Faults faults_;
  std::atomic<int64_t> bytes_sent_{0};
  std::atomic<int> sending_{0};
};

}  // namespace slicedl_test
