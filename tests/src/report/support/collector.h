// Runs velmora-collector for a test: started on a free port with the process's one key pair,
// deployment.json of the test's machine root pointed at it, stopped (and waited for) by the
// destructor.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace testing_support {

struct CollectorOptions {
  nlohmann::json faults = nlohmann::json::array();  // rules in force from the start
  std::filesystem::path machine_root;               // default: the current machine root
  int idle_timeout_s = 120;                         // a test that leaks the collector still ends it
};

class Collector {
 public:
  // Starts the collector and waits until it listens; throws std::runtime_error when it does not.
  explicit Collector(CollectorOptions options = {});
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  int port() const { return port_; }
  // The collector's private key (PEM), the same for every collector of this test process, so
  // that the client's session key, made once per process, always unwraps.
  static std::filesystem::path PrivateKeyFile();
  const std::filesystem::path& public_key_file() const { return public_key_; }

  // Replaces the fault rules and returns once the collector has them in force.
  void SetFaults(const nlohmann::json& rules);

  // The JSON lines so far (one per decoded event, or one per undecodable package), and a wait
  // for `count` of them.
  std::vector<nlohmann::json> Lines() const;
  std::vector<nlohmann::json> WaitForLines(size_t count,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path public_key_;
  std::optional<platform::Process> process_;
  int port_ = -1;
  int generation_ = 0;
};

}  // namespace testing_support
