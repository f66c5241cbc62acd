// Firewall rules in the registry store.
#include "platform/firewall_policy.h"

#include <fmt/format.h>

#include "platform/ascii_case.h"
#include "platform/guid.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Keeps firewall rules as text values under one registry key and turns them back into FirewallRule
// objects. Reading goes from an enumerated value through RegSzText to ParseFirewallRule; writing
// goes from FormatFirewallRule to SetValue. FirewallRules holds no state, so a call opens the key
// again and sees what the store holds then. Item and Remove search the list that All builds, and
// Add only assigns an id before handing over to Update.
std::u16string RegSzText(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  // The bytes are little-endian UTF-16 pairs, so 41 00 gives 0x0041, "A". An odd last byte is
  // ignored, as is everything from the first NUL on.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

enum class Open { kRead, kWrite, kCreate };

// kRead and kWrite need a key that already exists; kCreate goes through CreateSubKey, so the first
// rule can be stored before there is one.
uint32_t OpenRules(Open mode, RegistryKey* key) {
  const RegistryKey hklm = RegistryKey::Hive(RegHive::kLocalMachine);
  if (mode == Open::kCreate) return hklm.CreateSubKey(kFirewallRulesKey, kKeyRead | kKeyWrite, key);
  return hklm.OpenSubKey(kFirewallRulesKey, mode == Open::kWrite ? kKeyRead | kKeyWrite : kKeyRead, key);
}

std::u16string NewRuleId() {
  const Guid g = CreateGuid().value_or(Guid{});
  return Utf8ToUtf16(fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", g.data1,
                                 g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                                 g.data4[5], g.data4[6], g.data4[7]));
}

}  // namespace

std::u16string FormatFirewallRule(const FirewallRule& rule) {
  std::u16string text = u"v2.30|";
  text += rule.action == FirewallAction::kAllow ? u"Action=Allow|" : u"Action=Block|";
  text += rule.enabled ? u"Active=TRUE|" : u"Active=FALSE|";
  text += rule.direction == FirewallDirection::kIn ? u"Dir=In|" : u"Dir=Out|";
  // Having no Profile field stands for all profiles. Otherwise each of the three bits that is set
  // gets its own field: 0x3 writes Profile=Domain|Profile=Private|.
  if (rule.profiles != kFirewallProfileAll) {
    if (rule.profiles & kFirewallProfileDomain) text += u"Profile=Domain|";
    if (rule.profiles & kFirewallProfilePrivate) text += u"Profile=Private|";
    if (rule.profiles & kFirewallProfilePublic) text += u"Profile=Public|";
  }
  if (!rule.application_name.empty()) text += u"App=" + rule.application_name + u"|";
  text += u"Name=" + rule.name + u"|";
  return text;
}

std::optional<FirewallRule> ParseFirewallRule(std::u16string_view id, std::u16string_view text) {
  if (text.substr(0, 2) != u"v2") return std::nullopt;
  FirewallRule rule;
  rule.id.assign(id);
  // Collected apart from rule.profiles, whose default already has these bits set and would hide
  // which ones were named.
  int32_t profiles = 0;
  bool named = false;
  size_t i = text.find(u'|');
  // i stands on the bar before a field, end on the bar after it. In v2.30|Dir=In|Name=A| the first
  // pass has i = 5 and end = 12, which gives the six characters Dir=In. A bar at the very end
  // starts no field and stops the loop.
  while (i != std::u16string_view::npos && i + 1 < text.size()) {
    const size_t end = text.find(u'|', i + 1);
    const std::u16string_view field = text.substr(i + 1, (end == std::u16string_view::npos ? text.size() : end) - i - 1);
    const size_t eq = field.find(u'=');
    if (eq != std::u16string_view::npos) {
      const std::u16string_view key = field.substr(0, eq), value = field.substr(eq + 1);
      // Any value but Allow blocks, so an unreadable action never opens anything.
      if (key == u"Action") rule.action = EqualsIgnoringAsciiCase(value, u"Allow") ? FirewallAction::kAllow : FirewallAction::kBlock;
      if (key == u"Active") rule.enabled = EqualsIgnoringAsciiCase(value, u"TRUE");
      if (key == u"Dir") rule.direction = EqualsIgnoringAsciiCase(value, u"Out") ? FirewallDirection::kOut : FirewallDirection::kIn;
      if (key == u"App") rule.application_name.assign(value);
      if (key == u"Name") {
        rule.name.assign(value);
        named = true;
      }
      if (key == u"Profile") {
        if (EqualsIgnoringAsciiCase(value, u"Domain")) profiles |= kFirewallProfileDomain;
        if (EqualsIgnoringAsciiCase(value, u"Private")) profiles |= kFirewallProfilePrivate;
        if (EqualsIgnoringAsciiCase(value, u"Public")) profiles |= kFirewallProfilePublic;
      }
    }
    i = end;
  }
  if (!named) return std::nullopt;
  rule.profiles = profiles == 0 ? kFirewallProfileAll : profiles;
  return rule;
}

std::vector<FirewallRule> FirewallRules::All() const {
  std::vector<FirewallRule> rules;
  RegistryKey key;
  if (OpenRules(Open::kRead, &key) != kErrorSuccess) return rules;
  std::u16string id;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Any result but success ends the loop, so a failure midway returns the rules read so far.
  for (uint32_t index = 0; key.EnumValue(index, &id, &type, &data) == kErrorSuccess; ++index) {
    if (type != kRegSz) continue;
    if (auto rule = ParseFirewallRule(id, RegSzText(data))) rules.push_back(std::move(*rule));
  }
  return rules;
}

std::optional<FirewallRule> FirewallRules::Item(std::u16string_view name) const {
  for (FirewallRule& rule : All())
    if (EqualsIgnoringAsciiCase(rule.name, name)) return std::move(rule);
  return std::nullopt;
}

uint32_t FirewallRules::Add(FirewallRule& rule) {
  // The id is replaced even if Update then refuses the rule.
  rule.id = NewRuleId();
  return Update(rule);
}

uint32_t FirewallRules::Update(const FirewallRule& rule) {
  // The stored form has no escapes: a "|" in a field would cut the rule.
  if (rule.id.empty() || rule.name.empty() || rule.name.find(u'|') != std::u16string::npos ||
      rule.application_name.find(u'|') != std::u16string::npos)
    return kErrorInvalidParameter;
  RegistryKey key;
  if (const uint32_t err = OpenRules(Open::kCreate, &key); err != kErrorSuccess) return err;
  return key.SetValue(rule.id, kRegSz, RegSzBytes(FormatFirewallRule(rule)));
}

uint32_t FirewallRules::Remove(std::u16string_view name) {
  RegistryKey key;
  if (const uint32_t err = OpenRules(Open::kWrite, &key); err != kErrorSuccess)
    return err == kErrorFileNotFound ? kErrorSuccess : err;  // no rules at all: nothing to remove
  // All returns a finished copy, so deleting values here cannot shift the indexes of a running
  // enumeration.
  for (const FirewallRule& rule : All()) {
    if (!EqualsIgnoringAsciiCase(rule.name, name)) continue;
    // A failure stops here; rules already deleted stay deleted.
    if (const uint32_t err = key.DeleteValue(rule.id); err != kErrorSuccess) return err;
  }
  return kErrorSuccess;
}

}  // namespace platform
