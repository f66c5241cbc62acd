// The firewall rule's steps over the platform's rule collection.
#include "foundation/firewall_rule.h"

#include <optional>

#include "platform/firewall_policy.h"
#include "platform/win32_error.h"

namespace {

using platform::FirewallRule;
using platform::FirewallRules;

FirewallRules GetFirewallRules() { return FirewallRules(); }

std::optional<FirewallRule> FindFirewallRule(const FirewallRules& rules, std::u16string_view name) {
  return rules.Item(name);
}

// Points the rule at the program (an exact, case-sensitive comparison) and turns it on; its other
// properties stay as they are.
bool UpdateFirewallRule(FirewallRules& rules, FirewallRule rule, std::u16string_view program_path) {
  if (rule.application_name == program_path && rule.enabled) return true;
  rule.application_name.assign(program_path);
  rule.enabled = true;
  return rules.Update(rule) == platform::kErrorSuccess;
}

void AddFirewallRule(FirewallRules& rules, std::u16string_view name, std::u16string_view program_path) {
  FirewallRule rule;
  rule.name.assign(name);
  rule.application_name.assign(program_path);
  rule.action = platform::FirewallAction::kAllow;
  rule.profiles = platform::kFirewallProfileAll;
  rule.enabled = true;
  rules.Add(rule);  // ignored: the installer runs without the rule
}

void DropFirewallRule(FirewallRules& rules, std::u16string_view name) { rules.Remove(name); }

}  // namespace

void EnsureFirewallRule(std::u16string_view rule_name, std::u16string_view program_path) {
  FirewallRules rules = GetFirewallRules();
  if (std::optional<FirewallRule> found = FindFirewallRule(rules, rule_name)) {
    if (UpdateFirewallRule(rules, std::move(*found), program_path)) return;
    DropFirewallRule(rules, rule_name);
  }
  AddFirewallRule(rules, rule_name, program_path);
}

void RemoveFirewallRule(std::u16string_view rule_name) {
  FirewallRules rules = GetFirewallRules();
  if (FindFirewallRule(rules, rule_name)) DropFirewallRule(rules, rule_name);
}
