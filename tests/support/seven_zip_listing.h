// What the 7zz tool sees in an archive: its technical listing parsed into one record per entry,
// and whether its test command passes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

using ArchiveEntry = std::map<std::string, std::string>;  // "Path", "Size", "CRC", "Attributes"...

inline std::string RunAndRead(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The entries of `7zz l -slt`, in the archive's order; empty when the archive cannot be listed.
inline std::vector<ArchiveEntry> ListArchive(const std::filesystem::path& archive) {
  const std::string text = RunAndRead("7zz l -slt '" + archive.string() + "' 2>/dev/null");
  std::vector<ArchiveEntry> entries;
  const size_t body = text.find("\n----------\n");
  if (body == std::string::npos) return entries;
  size_t at = body + 12;
  ArchiveEntry entry;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      if (!entry.empty()) entries.push_back(std::move(entry));
      entry.clear();
      continue;
    }
    if (const size_t eq = line.find(" = "); eq != std::string::npos) entry[line.substr(0, eq)] = line.substr(eq + 3);
  }
  if (!entry.empty()) entries.push_back(std::move(entry));
  return entries;
}

// `7zz t` of the archive passes.
inline bool ArchiveTestPasses(const std::filesystem::path& archive) {
  return std::system(("7zz t '" + archive.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace testing_support
