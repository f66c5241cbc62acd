// velmora-reg: reg.exe's query, add, delete and export on the sandbox machine's registry
// ($VELMORA_MACHINE_ROOT/registry.db).
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_convert.h"
#include "platform/ascii_case.h"
#include "tools/velmora-reg/reg_commands.h"

namespace {

// Reads words in the style of reg.exe into velmora_reg::Options and hands them to one of four
// commands, whose exit code becomes the process's own. The command comes first, then the key, then
// switches, which are checked against the list for that command. Bad input ends before a command
// runs, so the registry is not touched by a line that is only half understood. The commands
// receive the standard streams as arguments; add and delete also get stdin for their questions.
constexpr const char* kUsage =
    "Usage:\n"
    "  velmora-reg query  KEY [/v NAME | /ve] [/s]\n"
    "  velmora-reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  velmora-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  velmora-reg export KEY\n"
    "KEY is HKLM, HKCU or HKCR (or their long names) followed by \\sub\\key.\n"
    "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD or REG_QWORD.\n"
    "The registry is the one of $VELMORA_MACHINE_ROOT.\n";

int Syntax(const std::string& why) {
  std::cerr << "ERROR: Invalid syntax: " << why << "\n" << kUsage;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "/?" || args[0] == "-h" || args[0] == "--help") {
    std::cout << kUsage;
    // Help that was asked for succeeds; a call without words prints the same text but fails.
    return args.empty() ? 1 : 0;
  }
  const std::string command = platform::ToAsciiLower(args[0]);
  if (command != "query" && command != "add" && command != "delete" && command != "export")
    return Syntax("unknown command '" + args[0] + "'.");
  if (args.size() < 2) return Syntax("no KEY given.");

  std::string error;
  const auto key = velmora_reg::ParseKeyName(Utf8ToWide(args[1]), &error);
  if (!key) {
    std::cerr << error << "\n";
    return 1;
  }
  velmora_reg::Options options;
  options.key = *key;

  // Which switches each command takes, and whether they take an argument.
  const auto allowed = [&](const std::string& sw) {
    if (command == "query") return sw == "/v" || sw == "/ve" || sw == "/s";
    if (command == "add") return sw == "/v" || sw == "/ve" || sw == "/t" || sw == "/s" || sw == "/d" || sw == "/f";
    if (command == "delete") return sw == "/v" || sw == "/ve" || sw == "/va" || sw == "/f";
    // Of the four commands only export reaches this: it takes no switches, so a further word after
    // its key is refused.
    return false;
  };
  for (size_t i = 2; i < args.size(); ++i) {
    std::string sw = platform::ToAsciiLower(args[i]);
    // "-v" is read as "/v". Messages quote args[i], so the user sees the word as typed.
    if (!sw.empty() && sw[0] == '-') sw[0] = '/';
    if (!allowed(sw)) return Syntax("'" + args[i] + "' is not a switch of " + command + ".");
    // /s has two meanings: for add it is a separator and takes a word, for query it stands alone
    // and means recursion.
    const bool takes_argument = sw == "/v" || sw == "/t" || sw == "/d" || (sw == "/s" && command == "add");
    if (takes_argument && i + 1 >= args.size()) return Syntax(args[i] + " needs a value.");
    // Taking the word here keeps it from being read as a switch: "/d /f" stores "/f" as data and
    // does not set force.
    const std::string arg = takes_argument ? args[++i] : std::string();
    // /v and /ve fill the same field, so giving both, or one of them twice, is refused. Other
    // repeated switches keep the last value.
    if ((sw == "/v" || sw == "/ve") && options.value) return Syntax("name the value once.");
    if (sw == "/v") options.value = Utf8ToWide(arg);
    // An empty name means the default value, while an unset option means that no value was named.
    if (sw == "/ve") options.value = u"";
    if (sw == "/va") options.all_values = true;
    if (sw == "/t") options.type = arg;
    if (sw == "/d") options.data = Utf8ToWide(arg);
    if (sw == "/s" && command == "add") options.separator = Utf8ToWide(arg);
    if (sw == "/s" && command == "query") options.recurse = true;
    if (sw == "/f") options.force = true;
  }
  // Tested after the loop so that the order of the switches does not matter.
  if (options.value && options.all_values) return Syntax("/va goes without /v or /ve.");

  if (command == "query") return velmora_reg::Query(options, std::cout, std::cerr);
  if (command == "add") return velmora_reg::Add(options, std::cin, std::cout, std::cerr);
  if (command == "delete") return velmora_reg::Delete(options, std::cin, std::cout, std::cerr);
  return velmora_reg::Export(options, std::cout, std::cerr);
}
