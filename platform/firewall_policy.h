// Windows Firewall's rule collection (the stand-in of INetFwPolicy2::Rules): rules kept where
// Windows keeps them, as REG_SZ values under kFirewallRulesKey of HKEY_LOCAL_MACHINE, one value
// per rule named by its id, in Windows' text form:
//   v2.30|Action=Allow|Active=TRUE|Dir=In|App=C:\x.exe|Name=Velmora Installer|
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr char16_t kFirewallRulesKey[] =
    u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

enum class FirewallAction { kBlock = 0, kAllow = 1 };     // NET_FW_ACTION
enum class FirewallDirection { kIn = 1, kOut = 2 };       // NET_FW_RULE_DIRECTION
inline constexpr int32_t kFirewallProfileDomain = 0x1;    // NET_FW_PROFILE2_*
inline constexpr int32_t kFirewallProfilePrivate = 0x2;
inline constexpr int32_t kFirewallProfilePublic = 0x4;
inline constexpr int32_t kFirewallProfileAll = 0x7FFFFFFF;

// A rule with the defaults of a new INetFwRule: inbound, any protocol and port, all profiles,
// allow, disabled.
struct FirewallRule {
  std::u16string id;  // the value name; given by Add
  std::u16string name;
  std::u16string application_name;
  FirewallAction action = FirewallAction::kAllow;
  FirewallDirection direction = FirewallDirection::kIn;
  int32_t profiles = kFirewallProfileAll;
  bool enabled = false;
};

// The stored form and back; empty when the text is not a rule.
std::u16string FormatFirewallRule(const FirewallRule& rule);
std::optional<FirewallRule> ParseFirewallRule(std::u16string_view id, std::u16string_view text);

// INetFwRules. Every call reads or writes the registry store; errors are Win32 codes.
class FirewallRules {
 public:
  // The first rule of that name (names compare without regard to case).
  std::optional<FirewallRule> Item(std::u16string_view name) const;
  std::vector<FirewallRule> All() const;
  // Adds the rule under a new id (written back into rule.id).
  uint32_t Add(FirewallRule& rule);
  // Writes a changed rule back under its id. An empty name, or a name or path holding "|", has no
  // stored form and is refused (ERROR_INVALID_PARAMETER), by Add too.
  uint32_t Update(const FirewallRule& rule);
  // Removes every rule of that name; 0 also when there is none.
  uint32_t Remove(std::u16string_view name);
};

}  // namespace platform
