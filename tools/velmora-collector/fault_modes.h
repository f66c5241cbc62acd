// The collector's fault switches: a list of rules, the first one not spent decides how the next
// connection is treated. Replaced at run time through a switch file; once a change is in force
// the collector writes its generation to "<switch file>.applied".
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace collector {

enum class Fault {
  kNone,         // answer with the verdict `result` (0 unless given)
  kRefuse,       // no listener while it is in force: connections are refused
  kReset,        // read `reset_after` bytes of the frame, then reset the connection
  kSilent,       // read the frame, never answer, keep the connection open
  kClose,        // read the frame, close without answering
  kWrongLength,  // answer with a frame whose length field is off by `length_skew`
  kGarbage,      // answer with a frame that is no socket response package
  kSlow,         // wait `delay_ms`, then answer
};

struct FaultRule {
  Fault fault = Fault::kNone;
  std::string name = "none";
  int64_t times = -1;  // connections it still bends; -1: all
  int32_t result = 0;
  int64_t delay_ms = 0;
  int64_t reset_after = 8;
  int length_skew = 7;
};

// One rule object, or an array of them, or {"generation": N, "rules": [...]}. Throws
// std::invalid_argument for an unknown fault or key.
std::vector<FaultRule> ParseFaultRules(const nlohmann::json& j);

class FaultSwitches {
 public:
  FaultSwitches(std::vector<FaultRule> initial, std::filesystem::path switch_file);

  // Re-reads the switch file; true when the rules changed.
  bool Reload();
  // Acknowledges the rules in force (the generation the file named, or a count of changes).
  void WriteApplied();
  // Whether the first rule in force refuses connections.
  bool Refusing();
  // The rule for a new connection (its use counted); kNone when no rule is left.
  FaultRule Match();

 private:
  std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::filesystem::path switch_file_;
  std::string file_text_;
  int64_t generation_ = 0;
};

}  // namespace collector
