// velmora-reg's four commands on the registry store, in the manner of reg.exe.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace velmora_reg {

struct KeyName {
  platform::RegHive hive = platform::RegHive::kLocalMachine;
  std::u16string sub_key;  // below the root; empty for the root itself
};

// "HKLM\SOFTWARE\x", "HKEY_CURRENT_USER", "hkcr\.txt" ...; empty with a message for anything
// else (another root, a remote "\\machine\" name).
std::optional<KeyName> ParseKeyName(std::u16string_view text, std::string* error);

struct Options {
  KeyName key;
  std::optional<std::u16string> value;  // /v NAME, or the default value for /ve
  bool all_values = false;              // delete /va
  bool recurse = false;                 // query /s
  bool force = false;                   // /f: no question before overwriting or deleting
  std::optional<std::string> type;      // add /t
  std::optional<std::u16string> data;   // add /d
  std::u16string separator = u"\\0";    // add /s, for REG_MULTI_SZ
};

// Each answers the process's exit code: 0 done, 1 failed or declined.
int Query(const Options& options, std::ostream& out, std::ostream& err);
int Add(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);
int Delete(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);
int Export(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace velmora_reg
