// The installer's own Windows Firewall rule: one enabled inbound allow rule for a program, added
// at start-up and removed at shut-down. Every failure ends quietly: the installer runs without it.
#pragma once

#include <string_view>

// Leaves one enabled allow rule of that name for the program: an existing rule is pointed at the
// program and enabled (and replaced by a fresh one when it cannot be changed); else one is added.
void EnsureFirewallRule(std::u16string_view rule_name, std::u16string_view program_path);

// Removes the rule of that name, if there is one.
void RemoveFirewallRule(std::u16string_view rule_name);
