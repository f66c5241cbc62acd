// Fault rule parsing, matching and the switch file.
#include "tools/velmora-devserver/fault_rules.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace devserver {
namespace {

// Parses fault rules from JSON and hands out the first unspent one that fits a request. Rules
// arrive at construction, through Replace or from a switch file looked at before each match, and a
// new set replaces the old one whole. One mutex guards the rules and the last file text, since
// matching also counts uses down. Parsing is strict: one bad rule rejects its whole set and leaves
// the current one in force.
template <typename T>
void Take(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  try {
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument(std::string("fault key \"") + key + "\" has the wrong type");
  }
}

bool PathMatches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == path;
}

}  // namespace

FaultRule ParseFaultRule(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("a fault rule is a JSON object");
  static const char* const kKeys[] = {"path",        "method",   "times",      "status",     "location",
                                      "body",        "delay_ms", "hang",       "rate",       "stall_after",
                                      "stall_ms",    "cut_after", "corrupt_at", "ignore_range",
                                      "head_zero_length", "chunked", "endless", "headers"};
  // Checked before any value is read, because Take passes over absent keys and a misspelt one
  // would silently leave its default.
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const char* k : kKeys) known = known || key == k;
    if (!known) throw std::invalid_argument("unknown fault key \"" + key + "\"");
  }
  FaultRule r;
  Take(j, "path", r.path);
  Take(j, "method", r.method);
  Take(j, "times", r.times);
  Take(j, "status", r.status);
  Take(j, "location", r.location);
  // Goes through a local string so that an empty body still sets the optional, which differs from
  // having no body override.
  if (j.contains("body")) {
    std::string body;
    Take(j, "body", body);
    r.body = body;
  }
  Take(j, "delay_ms", r.delay_ms);
  Take(j, "hang", r.hang);
  Take(j, "rate", r.rate);
  Take(j, "stall_after", r.stall_after);
  Take(j, "stall_ms", r.stall_ms);
  Take(j, "cut_after", r.cut_after);
  Take(j, "corrupt_at", r.corrupt_at);
  Take(j, "ignore_range", r.ignore_range);
  Take(j, "head_zero_length", r.head_zero_length);
  Take(j, "chunked", r.chunked);
  Take(j, "endless", r.endless);
  Take(j, "headers", r.headers);
  return r;
}

std::vector<FaultRule> ParseFaultRules(const nlohmann::json& j) {
  std::vector<FaultRule> rules;
  // Must come before the single-rule case: the wrapper is an object too, and "rules" would be
  // refused as an unknown key. A null gives an empty set, which clears all faults.
  if (j.is_object() && j.contains("rules")) return ParseFaultRules(j["rules"]);
  if (j.is_object()) {
    rules.push_back(ParseFaultRule(j));
  } else if (j.is_array()) {
    for (const auto& item : j) rules.push_back(ParseFaultRule(item));
  } else if (!j.is_null()) {
    throw std::invalid_argument("fault rules are a JSON array of objects");
  }
  for (size_t i = 0; i < rules.size(); ++i) rules[i].index = static_cast<int>(i);
  return rules;
}

FaultSwitches::FaultSwitches(std::vector<FaultRule> initial, std::filesystem::path switch_file)
    : switch_file_(std::move(switch_file)) {
  // The initial rules go in first, so a switch file that already holds a valid set overrides them.
  // An empty file equals the initial file_text_ and changes nothing.
  Replace(std::move(initial));
  ReloadIfChanged();
}

void FaultSwitches::Replace(std::vector<FaultRule> rules) {
  std::lock_guard lock(mutex_);
  // Rules parsed one at a time still carry index -1, so the positions are given here for the whole
  // set.
  for (size_t i = 0; i < rules.size(); ++i) rules[i].index = static_cast<int>(i);
  rules_ = std::move(rules);
}

nlohmann::json FaultSwitches::Describe() const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  // The times shown are the uses left, not the number first given.
  for (const FaultRule& r : rules_)
    out.push_back({{"path", r.path}, {"method", r.method}, {"times", r.times}, {"status", r.status}});
  return out;
}

void FaultSwitches::ReloadIfChanged() {
  if (switch_file_.empty()) return;
  // Compared by content: a quick rewrite may keep the size and the coarse time stamp.
  std::ifstream in(switch_file_, std::ios::binary);
  // A file that cannot be opened keeps the current rules.
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  {
    // The text is remembered before it is parsed, so a broken file is reported once and not on
    // each request. The lock ends with this block because Replace takes the same non-recursive
    // mutex.
    std::lock_guard lock(mutex_);
    if (text == file_text_) return;
    file_text_ = text;
  }
  try {
    Replace(ParseFaultRules(nlohmann::json::parse(text)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-devserver: switch file %s ignored: %s\n", switch_file_.c_str(), e.what());
  }
}

std::optional<FaultRule> FaultSwitches::Match(const std::string& method, const std::string& path) {
  ReloadIfChanged();
  std::lock_guard lock(mutex_);
  for (FaultRule& r : rules_) {
    if (r.times == 0 || !PathMatches(r.path, path)) continue;
    if (!r.method.empty() && r.method != method) continue;
    // A count of 2 serves two requests and is then passed over at 0; -1 is left alone and never
    // runs out. The returned copy already shows the lowered count.
    if (r.times > 0) --r.times;
    return r;
  }
  return std::nullopt;
}

}  // namespace devserver
