// /proc/self/cmdline, and its Windows-style command-line text.
#include "platform/process_command_line.h"

#include <fstream>
#include <iterator>

namespace platform {
namespace {

// Rebuilds a Windows-style command line from the NUL-separated arguments the kernel keeps for this
// process. ProcessArguments splits that block, and ProcessCommandLineText quotes each piece and
// joins them with single blanks.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    // Two NULs in a row give an empty string, so empty arguments keep their place.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string ProcessCommandLineText() {
  std::string text;
  for (const std::string& arg : ProcessArguments()) {
    if (!text.empty()) text += ' ';
    text += Quoted(arg);
  }
  return text;
}

}  // namespace platform
