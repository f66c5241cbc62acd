// velmora-sign: signs installers the way the product's builds are signed, and checks them as the
// running installer does before it hands over to a newer one.
//   velmora-sign keygen PRIVATE.pem PUBLIC.pem
//   velmora-sign sign --key PRIVATE.pem IN -o OUT
//   velmora-sign verify FILE [--trusted PUBLIC.pem]...   (default: trusted_signers of the settings)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "platform/held_file.h"
#include "foundation/code_signature.h"

namespace fs = std::filesystem;

namespace {

// Dispatches one subcommand per run: main passes the arguments after the command name to Keygen,
// Sign or Verify, and their result becomes the exit status. That status is 0 for success, 1 when
// the work or the check fails, and 2, from here, for a malformed command line. Keygen and Sign
// build their output in memory before WriteFile touches a target, so a failed signing leaves OUT
// as it was.
int Usage() {
  std::cerr << "usage: velmora-sign keygen PRIVATE.pem PUBLIC.pem\n"
               "       velmora-sign sign --key PRIVATE.pem IN -o OUT\n"
               "       velmora-sign verify FILE [--trusted PUBLIC.pem]...\n"
               "  sign puts a signature block between the program and its stamped install JSON;\n"
               "  verify exits 0 only for a file signed by a trusted key and unchanged since.\n";
  return 2;
}

// Leaves `out` untouched when the file cannot be opened; an empty file gives true with an empty
// string.
bool ReadAll(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Replaces the target in one step, with the given mode.
bool WriteFile(const fs::path& target, const std::string& bytes, fs::perms mode) {
  // ReplaceFileContents returns an error code, so 0 becomes true here.
  return platform::ReplaceFileContents(target, bytes, {.mode = static_cast<uint32_t>(mode)}) == 0;
}

int Keygen(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  const auto pair = GenerateSigningKey();
  if (!pair) {
    std::cerr << "velmora-sign: key generation failed\n";
    return 1;
  }
  // The private key gets mode 0600 and the public one 0644. The || stops at the first failure, so
  // the public key is not written unless the private one was.
  if (!WriteFile(args[0], pair->first, fs::perms::owner_read | fs::perms::owner_write) ||
      !WriteFile(args[1], pair->second, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::others_read)) {
    std::cerr << "velmora-sign: cannot write the key files\n";
    return 1;
  }
  return 0;
}

int Sign(const std::vector<std::string>& args) {
  std::string key_file, in, out;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option in last place has no value and falls through to the positional branches: "sign a
    // --key" takes "a" as IN, then ends in Usage at "--key".
    if (args[i] == "--key" && i + 1 < args.size()) {
      key_file = args[++i];
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (in.empty()) {
      in = args[i];
    } else {
      return Usage();
    }
  }
  if (key_file.empty() || in.empty() || out.empty()) return Usage();
  std::string key, program;
  if (!ReadAll(key_file, key)) {
    std::cerr << "velmora-sign: cannot read " << key_file << "\n";
    return 1;
  }
  if (!ReadAll(in, program)) {
    std::cerr << "velmora-sign: cannot read " << in << "\n";
    return 1;
  }
  std::string error;
  const auto signed_bytes = SignProgram(program, key, &error);
  if (!signed_bytes) {
    std::cerr << "velmora-sign: " << error << "\n";
    return 1;
  }
  std::error_code ec;
  const fs::perms mode = fs::status(in, ec).permissions();
  // The output keeps the input's mode, so a 0755 program stays executable; if the status call
  // fails, 0600 is used.
  if (!WriteFile(out, *signed_bytes, ec ? fs::perms::owner_read | fs::perms::owner_write : mode)) {
    std::cerr << "velmora-sign: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

int Verify(const std::vector<std::string>& args) {
  std::string file;
  std::vector<std::string> trusted;
  bool trusted_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--trusted" && i + 1 < args.size()) {
      // Keys given here replace the configured list instead of adding to it.
      trusted_given = true;
      std::string pem;
      // The increment happens inside the call, so args[i] in the message below is already the PEM
      // path.
      if (!ReadAll(args[++i], pem)) {
        std::cerr << "velmora-sign: cannot read " << args[i] << "\n";
        return 1;
      }
      trusted.push_back(pem);
    } else if (file.empty()) {
      file = args[i];
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  if (!trusted_given) trusted = TrustedSignerPems();
  const auto held = platform::HeldFile::Open(file);
  // A file that cannot be opened still gets a result line and exit status 1.
  const SignatureCheck check = held ? VerifyProgramSignature(*held, trusted) : SignatureCheck::kUnreadable;
  std::cout << file << ": " << SignatureCheckText(check) << "\n";
  return check == SignatureCheck::kTrusted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Needs the argc check above: with argc 2 the range is empty, with less it would be invalid.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "keygen") return Keygen(args);
  if (command == "sign") return Sign(args);
  if (command == "verify") return Verify(args);
  if (command == "-h" || command == "--help") {
    // Drops the 2 that Usage returns, since requested help counts as success.
    Usage();
    return 0;
  }
  return Usage();
}
