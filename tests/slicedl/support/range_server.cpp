// Test file server: one thread per connection, blocking sockets, optional OpenSSL TLS.
#include "tests/slicedl/support/range_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace slicedl_test {

// Serves registered files over HTTP/1.1, or over HTTPS with a certificate made here by the openssl
// tool, and bends its replies by the fault switches. One thread polls for connections and starts a
// worker for each; the worker collects bytes until a request head is complete, answers it and goes
// on with the next one on the same connection. The two path maps and the worker list share one
// mutex, while the counters, the faults and the stop flag are atomics. Loops poll for 50 ms at a
// time so that they notice the stop flag.
TestCertificates MakeTestCertificates(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string d = dir.string();
  const std::string script =
      "cd '" + d + "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=slicedl-test-ca "
      ">/dev/null 2>&1 && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
      "-extfile ext.cnf >/dev/null 2>&1";
  if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl failed");
  return c;
}

// ssl stays null on a plain connection, and that null is what Serve and Send branch on.
struct RangeServer::Conn {
  int fd = -1;
  SSL* ssl = nullptr;
};

RangeServer::RangeServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname reads it
  // back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 128) != 0)
    throw std::runtime_error("bind failed");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread polls listen_fd_ at once and the socket must be listening by
  // then.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// A throw in this body still runs the destructor, since the delegated constructor has completed,
// and so the acceptor thread is joined.
RangeServer::RangeServer(const TestCertificates& tls) : RangeServer() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls.server_cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, tls.server_key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("TLS set-up failed");
  ssl_ctx_ = ctx;
  tls_ = true;
}

RangeServer::~RangeServer() {
  stopping_ = true;
  // The acceptor goes first: once it has ended, nothing can add to workers_.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but joined outside it: a worker in Handle needs the same mutex, and
    // joining it while holding that would wait for ever.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listen_fd_);
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

void RangeServer::AddFile(const std::string& url_path, const std::filesystem::path& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[url_path] = file;
}

void RangeServer::AddRedirect(const std::string& url_path, const std::string& location) {
  std::lock_guard<std::mutex> lock(mutex_);
  redirects_[url_path] = location;
}

std::string RangeServer::Url(const std::string& url_path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + url_path;
}

void RangeServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    // A finished worker stays in the list until the destructor joins it.
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Sends the whole buffer or answers false. A partial write moves done on and the loop polls again;
// false comes on a write error or when the server is stopping, and Serve then ends the connection.
bool RangeServer::Send(Conn& c, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (stopping_) return false;
    pollfd p{c.fd, POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int n;
    // On the plain socket MSG_NOSIGNAL turns a write to a closed peer into an error return instead
    // of a SIGPIPE, which would end the process.
    if (c.ssl)
      n = SSL_write(static_cast<SSL*>(c.ssl), data + done, static_cast<int>(size - done));
    else
      n = static_cast<int>(::send(c.fd, data + done, size - done, MSG_NOSIGNAL));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Owns fd and the SSL object and releases both on every way out. The buffer outlives a single
// request, so a second head that came in the same read is answered without reading again.
void RangeServer::Serve(int fd) {
  Conn c;
  c.fd = fd;
  if (tls_) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(c.ssl, fd);
    if (SSL_accept(c.ssl) != 1) {
      SSL_free(c.ssl);
      ::close(fd);
      return;
    }
  }
  std::string buffer;
  char chunk[8192];
  while (!stopping_) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      if (!Handle(c, head)) break;
      continue;
    }
    // Decrypted bytes can wait inside the SSL object while the socket itself has nothing to read;
    // polling then would time out again and again.
    if (!c.ssl || SSL_pending(c.ssl) == 0) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r == 0) continue;
      if (r < 0) break;
    }
    const int n = c.ssl ? SSL_read(c.ssl, chunk, sizeof chunk) : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  if (c.ssl) {
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  ::close(fd);
}

// Answers one request and tells Serve whether the connection may live on. Replies such as 404 or
// 416 keep it open; false means that a reply could not be delivered in full.
bool RangeServer::Handle(Conn& c, const std::string& head) {
  std::istringstream in(head);
  std::string method, target, version;
  in >> method >> target >> version;
  std::string range;
  std::string line;
  // The reads above stop before the line end, so this drops what is left of the request line.
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name == "range") range = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  const bool is_head = method == "HEAD";
  std::filesystem::path file;
  std::string location;
  {
    // The path and location are copied out under the lock, so a slow transfer does not block
    // AddFile or other workers.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = files_.find(target); it != files_.end()) file = it->second;
    if (auto it = redirects_.find(target); it != redirects_.end()) location = it->second;
    // The prefix has 10 characters but only 9 are cut, which keeps the slash: "/redirect/f.bin"
    // becomes "/f.bin".
    if (target.rfind("/redirect/", 0) == 0)
      if (auto it = files_.find(target.substr(9)); it != files_.end()) location = target.substr(9);
  }
  // Content-Length gives the body's size even for HEAD, where the body is left out.
  auto reply = [&](int status, const std::string& reason, const std::string& headers, const std::string& body) {
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + (is_head ? "" : body);
    return Send(c, text.data(), text.size());
  };
  if (!location.empty()) return reply(302, "Found", "Location: " + location + "\r\n", "");
  if (file.empty()) return reply(404, "Not Found", "", "not found");
  std::error_code ec;
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file, ec));
  if (ec) return reply(500, "Error", "", "");
  if (is_head) {
    const std::string text =
        std::string("HTTP/1.1 200 OK\r\nAccept-Ranges: ") + (faults_.accept_ranges_none ? "none" : "bytes") +
        "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    return Send(c, text.data(), text.size());
  }
  // Both ends are inclusive. For a file of 100 bytes, "bytes=10-19" gives a length of 10,
  // "bytes=90-" keeps last at 99, and "bytes=90-500" is cut to 99 as well.
  int64_t first = 0, last = size - 1;
  bool partial = false;
  if (!range.empty() && range.rfind("bytes=", 0) == 0) {
    const std::string range_text = range.substr(6);
    const size_t dash = range_text.find('-');
    first = std::atoll(range_text.substr(0, dash).c_str());
    if (dash + 1 < range_text.size()) last = std::min<int64_t>(std::atoll(range_text.substr(dash + 1).c_str()), size - 1);
    if (first >= size || first > last) return reply(416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n", "");
    partial = true;
  }
  const int64_t length = last - first + 1;
  std::string headers = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  headers += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) + "\r\n";
  if (partial) {
    // Only the announced start moves; the body below is still read from first.
    const int64_t shown_first = faults_.wrong_content_range ? first + 1 : first;
    headers += "Content-Range: bytes " + std::to_string(shown_first) + "-" + std::to_string(last) + "/" +
               std::to_string(size) + "\r\n";
  }
  headers += "\r\n";
  if (!Send(c, headers.data(), headers.size())) return false;
  return SendBody(c, file, first, length);
}

// Gives up after 500 rounds of 10 ms, about 5 seconds, without telling the caller that a reply was
// still going out.
void RangeServer::WaitIdle() const {
  for (int i = 0; i < 500 && sending_.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool RangeServer::SendBody(Conn& c, const std::filesystem::path& file, int64_t first, int64_t length) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Raised only once the file is open and lowered on the single way out below, so WaitIdle's count
  // stays balanced.
  ++sending_;
  std::vector<char> block(64 * 1024);
  int64_t sent = 0;
  const auto began = std::chrono::steady_clock::now();
  bool ok = true;
  while (sent < length && ok && !stopping_) {
    const int64_t rate = faults_.rate_per_connection;
    size_t want = static_cast<size_t>(std::min<int64_t>(length - sent, static_cast<int64_t>(block.size())));
    // Under a cap a block holds about 20 ms of data, at least 1 byte: 20000 bytes at 1000000 per
    // second. The wait then runs until the moment the bytes already sent are due, so after 500000
    // bytes that is half a second from the start.
    if (rate > 0) {
      want = std::min<size_t>(want, static_cast<size_t>(std::max<int64_t>(rate / 50, 1)));
      const auto due = began + std::chrono::microseconds(sent * 1000000 / rate);
      while (std::chrono::steady_clock::now() < due && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const ssize_t n = ::pread(fd, block.data(), want, first + sent);
    if (n <= 0) {
      ok = false;
      break;
    }
    // The offset counts from the start of the file, not of the reply: with first 100, sent 50 and
    // corrupt 160, the byte at index 10 of the block is inverted.
    const int64_t corrupt = faults_.corrupt_offset;
    if (corrupt >= first + sent && corrupt < first + sent + n) block[corrupt - first - sent] ^= 0xFF;
    if (!Send(c, block.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
    sent += n;
    bytes_sent_ += n;
  }
  ::close(fd);
  --sending_;
  return ok;
}

}  // namespace slicedl_test
