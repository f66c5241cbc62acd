// Fault switches: rules that bend the answer to matching requests (status, headers, delays,
// stalls, cut connections, wrong bytes, ignored Range, rate limits). Set at start and replaced at
// run time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace devserver {

struct FaultRule {
  std::string path = "*";  // exact path, or a prefix ending in '*'
  std::string method;      // empty: any method
  int64_t times = -1;      // how many requests it still bends; -1: all

  int status = 0;               // answer this status instead
  std::string location;         // Location header (redirects)
  std::optional<std::string> body;  // answer this body instead of the file or reply
  int64_t delay_ms = 0;         // wait before answering
  bool hang = false;            // never answer (until the server stops)
  int64_t rate = 0;             // body bytes per second on the connection; 0: no limit
  int64_t stall_after = -1;     // body bytes sent before a stall
  int64_t stall_ms = 0;         // stall length; 0: until the server stops
  int64_t cut_after = -1;       // close the connection after so many body bytes
  int64_t corrupt_at = -1;      // invert the byte at this file offset
  bool ignore_range = false;    // answer Range requests with the whole body, 200
  bool head_zero_length = false;  // HEAD announces Content-Length: 0
  bool chunked = false;         // send the body chunked, without Content-Length
  bool endless = false;         // send the body chunked over and over, without end
  std::map<std::string, std::string> headers;  // set these answer headers (replacing the server's own)

  int index = -1;  // position in its set, for the request log
};

// Parses one rule; throws std::invalid_argument naming an unknown key or a wrong type.
FaultRule ParseFaultRule(const nlohmann::json& j);
// An array of rules, one rule object, or {"rules": [...]} (other keys, such as a generation
// count that makes a rewrite of the same rules count as a change, are ignored).
std::vector<FaultRule> ParseFaultRules(const nlohmann::json& j);

// The current rule set. The switch file, when named, replaces the set whenever it changes.
class FaultSwitches {
 public:
  FaultSwitches(std::vector<FaultRule> initial, std::filesystem::path switch_file);

  void Replace(std::vector<FaultRule> rules);
  nlohmann::json Describe() const;

  // The first rule for the request that is not spent (its use counted), after a look at the
  // switch file.
  std::optional<FaultRule> Match(const std::string& method, const std::string& path);

 private:
  void ReloadIfChanged();

  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::filesystem::path switch_file_;
  std::string file_text_;
};

}  // namespace devserver
