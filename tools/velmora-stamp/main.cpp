// velmora-stamp INSTALLER JSON_FILE -o OUT: writes a copy of the installer with the install JSON
// stamped into its tail (NUL-padded block and 40-byte trailer), replacing a stamp it already had.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/file_replace.h"
#include "src/install_config.h"

namespace {

int Usage() {
  std::cerr << "usage: velmora-stamp INSTALLER JSON_FILE -o OUT\n"
               "  Copies INSTALLER to OUT with the JSON of JSON_FILE stamped into its tail.\n";
  return 2;
}

bool ReadAll(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The block is padded to a multiple of 8 bytes with at least two NULs, as shipped files are.
size_t PaddingFor(size_t text_size) { return 2 + (8 - (text_size + 2) % 8) % 8; }

}  // namespace

int main(int argc, char** argv) {
  std::string installer, json_file, out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (installer.empty()) {
      installer = arg;
    } else if (json_file.empty()) {
      json_file = arg;
    } else {
      return Usage();
    }
  }
  if (installer.empty() || json_file.empty() || out.empty()) return Usage();

  std::string program, json;
  if (!ReadAll(installer, program)) {
    std::cerr << "velmora-stamp: cannot read installer " << installer << "\n";
    return 1;
  }
  if (!ReadAll(json_file, json)) {
    std::cerr << "velmora-stamp: cannot read " << json_file << "\n";
    return 1;
  }
  if (json.find('\0') != std::string::npos || !nlohmann::json::accept(json)) {
    std::cerr << "velmora-stamp: " << json_file << " is not a JSON text\n";
    return 1;
  }

  std::string old_json;
  uint32_t old_length = 0;
  if (ReadInstallJsonBlock(installer, old_json, &old_length) == InstallJsonRead::kOk)
    program.resize(program.size() - kInstallConfigTrailerSize - old_length);
  program += MakeInstallConfigStamp(json, PaddingFor(json.size()));

  // Replaces the target in one step, with the installer's file mode.
  struct stat st {};
  const uint32_t mode = ::stat(installer.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (const uint32_t error = platform::ReplaceFileContents(out, program, {.mode = mode})) {
    std::cerr << "velmora-stamp: cannot write " << out << ": Windows error " << error << "\n";
    return 1;
  }
  return 0;
}
