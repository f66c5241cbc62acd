// Parsing and switching the collector's fault rules.
#include "tools/velmora-collector/fault_modes.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/file_replace.h"

namespace collector {
namespace {

// The match is exact and case-sensitive. "none" and "result" lead to the same fault; the rule
// keeps the word as written, and that word appears in the event log.
Fault FaultNamed(const std::string& name) {
  static const std::pair<const char*, Fault> kNames[] = {
      {"none", Fault::kNone},       {"result", Fault::kNone},         {"refuse", Fault::kRefuse},
      {"reset", Fault::kReset},     {"silent", Fault::kSilent},       {"close", Fault::kClose},
      {"wrong_length", Fault::kWrongLength}, {"garbage", Fault::kGarbage}, {"slow", Fault::kSlow},
  };
  for (const auto& [text, fault] : kNames)
    if (name == text) return fault;
  throw std::invalid_argument("unknown fault \"" + name + "\"");
}

// Keys left out keep the defaults of FaultRule: {"fault": "reset", "times": 2} still has
// reset_after 8. A value of the wrong type, such as a string for "times", throws the JSON
// library's own exception rather than std::invalid_argument.
FaultRule ParseRule(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("a fault rule is an object");
  FaultRule rule;
  for (const auto& [key, value] : j.items()) {
    if (key == "fault") {
      rule.name = value.get<std::string>();
      rule.fault = FaultNamed(rule.name);
    } else if (key == "times") {
      rule.times = value.get<int64_t>();
    } else if (key == "result") {
      rule.result = value.get<int32_t>();
    } else if (key == "delay_ms") {
      rule.delay_ms = value.get<int64_t>();
    } else if (key == "reset_after") {
      rule.reset_after = value.get<int64_t>();
    } else if (key == "length_skew") {
      rule.length_skew = value.get<int>();
    } else {
      throw std::invalid_argument("unknown fault rule key \"" + key + "\"");
    }
  }
  return rule;
}

}  // namespace

std::vector<FaultRule> ParseFaultRules(const nlohmann::json& j) {
  std::vector<FaultRule> rules;
  // An object without "rules" is itself taken as one rule, so {"generation": 3} alone is rejected
  // for an unknown key. A null gives an empty list.
  const nlohmann::json& list = j.is_object() && j.contains("rules") ? j["rules"] : j;
  if (list.is_array()) {
    for (const auto& item : list) rules.push_back(ParseRule(item));
  } else if (!list.is_null()) {
    rules.push_back(ParseRule(list));
  }
  return rules;
}

FaultSwitches::FaultSwitches(std::vector<FaultRule> initial, std::filesystem::path switch_file)
    : rules_(std::move(initial)), switch_file_(std::move(switch_file)) {
  // The initial rules hold only until the switch file can be read and parsed; its rules then
  // replace them all instead of being added.
  Reload();
}

bool FaultSwitches::Reload() {
  if (switch_file_.empty()) return false;
  std::ifstream in(switch_file_, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing with the last accepted text also protects the `times` counters: parsing the same
  // file again on every look would refill rules that are already spent.
  if (text == file_text_) return false;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return false;  // a file being written; the next look sees it whole
  try {
    rules_ = ParseFaultRules(j);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-collector: %s: %s\n", switch_file_.c_str(), e.what());
    // Rules that parse as JSON but are invalid leave no fault in force. The text is still
    // remembered below, so the message is printed once per change and not on every look.
    rules_.clear();
  }
  file_text_ = std::move(text);
  // Without a number in the file the count goes up by one, for example from 4 to 5; an array has
  // no place for a number and is always counted this way.
  generation_ = j.is_object() ? j.value("generation", generation_ + 1) : generation_ + 1;
  return true;
}

void FaultSwitches::WriteApplied() {
  if (switch_file_.empty()) return;
  int64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock so that the file is written without holding it.
    generation = generation_;
  }
  // A test waits for the file: it holds all of the number or is not there yet.
  platform::ReplaceFileContents(switch_file_.string() + ".applied", std::to_string(generation) + "\n");
}

bool FaultSwitches::Refusing() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only looks, and uses nothing up; a negative `times` counts as not spent.
  for (const FaultRule& rule : rules_)
    if (rule.times != 0) return rule.fault == Fault::kRefuse;
  return false;
}

FaultRule FaultSwitches::Match() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FaultRule& rule : rules_) {
    if (rule.times == 0) continue;
    // A negative count is never lowered, so such a rule hides all those after it. With reset
    // (times 1) followed by silent (times -1), the first connection is reset and all later ones
    // get silence.
    if (rule.times > 0) --rule.times;
    return rule;
  }
  return FaultRule{};
}

}  // namespace collector
