// velmora-sign as the README uses it: keygen, sign, stamp after signing, verify; the block is
// checked by an independent reader over the openssl command-line tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_root.h"

namespace {

using testing_support::BuildDir;
using testing_support::SourceDir;

// Takes a made-up program through key creation, signing and stamping, then asks several verifiers
// about the result. Shell silences a command and turns its wait status into the exit code, or -1
// when a signal ended it, so an expected 1 means a refusal and not a crash. The steps build on one
// another's files, so the early ones are fatal assertions: without keys or a signed file the later
// refusals would prove nothing.
int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
std::string Tool(const char* name) { return Quoted(BuildDir() / "bin" / name); }

TEST(VelmoraSign, SignedStampedFileVerifiesAndOpensslAgrees) {
  const auto dir = testing_support::MakeTempDir("velmora-sign");
  const auto program = dir / "VelmoraInstaller.exe";
  // The literal is split after \x7F because the E of ELF is a hex digit and would be read into the
  // escape. The length is 1 + 11 = 12 bytes.
  std::ofstream(program, std::ios::binary) << std::string("\x7F" "ELF program", 12) << std::string(5000, 'p');
  std::ofstream(dir / "install.json") << R"({"channel_id":1})";
  const auto key = dir / "signer.pem", pub = dir / "signer.pub", other = dir / "other.pem", other_pub = dir / "other.pub";
  ASSERT_EQ(Shell(Tool("velmora-sign") + " keygen " + Quoted(key) + " " + Quoted(pub)), 0);
  // An unrelated key pair, for showing that a valid signature by a signer who isn't trusted is
  // refused.
  ASSERT_EQ(Shell(Tool("velmora-sign") + " keygen " + Quoted(other) + " " + Quoted(other_pub)), 0);
  const auto signed_file = dir / "new.exe";
  // Signing writes to a new file, so `program` stays unsigned for the checks further down.
  ASSERT_EQ(Shell(Tool("velmora-sign") + " sign --key " + Quoted(key) + " " + Quoted(program) + " -o " + Quoted(signed_file)), 0);
  // Input and output are the same path: the stamp is put into the signed file itself, and
  // verification must still succeed afterwards.
  ASSERT_EQ(Shell(Tool("velmora-stamp") + " " + Quoted(signed_file) + " " + Quoted(dir / "install.json") + " -o " +
                  Quoted(signed_file)),
            0);

  const std::string verify = Tool("velmora-sign") + " verify " + Quoted(signed_file);
  EXPECT_EQ(Shell(verify + " --trusted " + Quoted(pub)), 0);
  EXPECT_EQ(Shell(verify + " --trusted " + Quoted(other_pub)), 1);
  // The trusted key can also come from the environment, here without --trusted.
  EXPECT_EQ(Shell("VELMORA_TRUSTED_SIGNERS=" + Quoted(pub) + " " + verify), 0);
  EXPECT_EQ(Shell(Tool("velmora-sign") + " verify " + Quoted(program) + " --trusted " + Quoted(pub)), 1);
  EXPECT_EQ(Shell("python3 " + Quoted(SourceDir() / "tests" / "tools" / "sign_oracle.py") + " " + Quoted(signed_file) +
                  " " + Quoted(pub) + " " + Quoted(program)),
            0);
  // A public key can't sign, so offering it as the signing key must fail.
  EXPECT_EQ(Shell(Tool("velmora-sign") + " sign --key " + Quoted(pub) + " " + Quoted(program) + " -o " + Quoted(dir / "x")), 1);
}

}  // namespace
