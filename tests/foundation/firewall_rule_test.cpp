// The installer's firewall rule in the sandbox registry.
#include "foundation/firewall_rule.h"

#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"
#include "platform/firewall_policy.h"

namespace {

constexpr char16_t kName[] = u"Velmora Installer";
constexpr char16_t kProgram[] = u"Z:\\opt\\velmora\\VelmoraInstaller.exe";

// A name need not be unique among the rules, so the result is a list and tests can check how many
// there are. It holds copies, which later changes to the rules do not touch.
std::vector<platform::FirewallRule> RulesNamed(std::u16string_view name) {
  std::vector<platform::FirewallRule> out;
  for (auto& r : platform::FirewallRules().All())
    if (r.name == name) out.push_back(r);
  return out;
}

TEST(FirewallRule, EnsureLeavesOneEnabledAllowRuleAndRemoveDropsIt) {
  EnsureFirewallRule(kName, kProgram);
  // The second call must find the rule of the first and leave it, not add a twin.
  EnsureFirewallRule(kName, kProgram);
  const auto rules = RulesNamed(kName);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(rules[0].enabled);
  EXPECT_EQ(rules[0].action, platform::FirewallAction::kAllow);
  EXPECT_EQ(rules[0].direction, platform::FirewallDirection::kIn);
  EXPECT_EQ(rules[0].profiles, platform::kFirewallProfileAll);
  EXPECT_EQ(rules[0].application_name, kProgram);
  // Stored where Windows keeps its rules, in its text form.
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, platform::kFirewallRulesKey, rules[0].id, u""),
            u"v2.30|Action=Allow|Active=TRUE|Dir=In|App=Z:\\opt\\velmora\\VelmoraInstaller.exe|Name=Velmora Installer|");

  RemoveFirewallRule(kName);
  EXPECT_TRUE(RulesNamed(kName).empty());
  RemoveFirewallRule(kName);  // none left: nothing happens
}

TEST(FirewallRule, EnsureRepairsARuleForAnotherPathOrDisabled) {
  platform::FirewallRules rules;
  platform::FirewallRule stale;
  stale.name = kName;
  stale.application_name = u"C:\\old\\velmorainstaller.exe";  // differs only by case counts too
  stale.enabled = false;
  stale.profiles = platform::kFirewallProfilePrivate;
  // Add answers 0 on success. The id of this rule is compared after the repair, to show that it
  // was changed in place and not removed and made anew.
  ASSERT_EQ(rules.Add(stale), 0u);
  platform::FirewallRule other;
  other.name = u"Someone Else";
  ASSERT_EQ(rules.Add(other), 0u);

  EnsureFirewallRule(kName, kProgram);
  const auto mine = RulesNamed(kName);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, stale.id);
  EXPECT_TRUE(mine[0].enabled);
  EXPECT_EQ(mine[0].application_name, kProgram);
  // The repair sets only what is wrong, the path and the enabled state. A newly made rule gets all
  // profiles, but this one keeps its private profile.
  EXPECT_EQ(mine[0].profiles, platform::kFirewallProfilePrivate);  // other properties kept
  EXPECT_EQ(RulesNamed(u"Someone Else").size(), 1u);
}

TEST(FirewallRule, StoredFormRoundTrips) {
  platform::FirewallRule rule;
  rule.name = u"n";
  rule.application_name = u"C:\\a b\\x.exe";
  rule.direction = platform::FirewallDirection::kOut;
  rule.action = platform::FirewallAction::kBlock;
  rule.profiles = platform::kFirewallProfileDomain | platform::kFirewallProfilePublic;
  rule.enabled = true;
  // The id is not part of the stored text, so it is passed in separately and the comparison is
  // made on the formatted text. The rule differs from the installer's own in direction, action and
  // a pair of profiles, so each of these has to survive the trip.
  const auto back = platform::ParseFirewallRule(u"{id}", platform::FormatFirewallRule(rule));
  ASSERT_TRUE(back);
  EXPECT_EQ(platform::FormatFirewallRule(*back), platform::FormatFirewallRule(rule));
  EXPECT_FALSE(platform::ParseFirewallRule(u"{id}", u"garbage"));
  // '|' separates the fields of the stored text, so a name containing it could not be read back
  // whole. Add refuses the rule with a nonzero result.
  rule.name = u"a|b";  // no stored form for it
  EXPECT_NE(platform::FirewallRules().Add(rule), 0u);
}

}  // namespace
