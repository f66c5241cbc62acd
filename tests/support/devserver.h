// Runs velmora-devserver for a test: started on free ports with its own folders, deployment.json
// written into the test's machine root, stopped (and waited for) by the destructor.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct DevServerOptions {
  bool http = false;                    // also serve plain HTTP
  std::filesystem::path replies;        // API reply files (optional)
  std::filesystem::path files;          // static files under /files/ (optional)
  nlohmann::json faults = nlohmann::json::array();  // initial fault rules
  std::filesystem::path machine_root;   // default: the current machine root
  int idle_timeout_s = 120;             // a test that leaks the server still ends it
};

class DevServer {
 public:
  // Starts the server and waits until it listens; throws std::runtime_error when it does not.
  explicit DevServer(DevServerOptions options = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int https_port() const { return https_port_; }
  int http_port() const { return http_port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // Where the log uploads are kept, each under its remote path.
  std::filesystem::path uploads_dir() const { return dir_ / "uploads"; }
  // "https://127.0.0.1:<port>" + path, "http://..." likewise.
  std::string HttpsUrl(std::string_view path) const;
  std::string HttpUrl(std::string_view path) const;

  // Replaces the fault rules (through the switch file; the next request sees them).
  void SetFaults(const nlohmann::json& rules);

  // The request log so far (each entry once its answer is over), and a wait for count entries.
  std::vector<nlohmann::json> Requests() const;
  std::vector<nlohmann::json> WaitForRequests(size_t count,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Forgets the entries so far: Requests() then shows only later ones.
  void ClearRequests();

 private:
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  int pid_ = -1;
  int https_port_ = -1;
  int http_port_ = -1;
  size_t skipped_ = 0;
  int generation_ = 0;
};

}  // namespace testing_support
