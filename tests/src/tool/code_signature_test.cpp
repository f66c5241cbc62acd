// The installer's signature block: what verifies, what is refused and why, and the trusted
// signers of the deployment settings.
#include "foundation/code_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/machine_root.h"
#include "src/install_config.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;

namespace {

// Builds the same 20019 bytes at each call: a 19-byte ASCII start and 20000 bytes of a pattern. As
// 7 is odd, the pattern runs through each byte value, zero included, so a signer that treated the
// program as text would show up.
std::string Program() {
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and the E and F of ELF are hex digits.
  std::string bytes = "\x7f" "ELF program bytes ";
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7);
  return bytes;
}

// Two key pairs serve the whole suite, so keys are generated once and not for each test. In each
// pair, first is the key that signs and second is the PEM that goes into a trusted list.
class CodeSignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    trusted_ = new std::pair<std::string, std::string>(*GenerateSigningKey());
    other_ = new std::pair<std::string, std::string>(*GenerateSigningKey());
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete other_;
  }

  // Takes the bytes through a real file, as the verifier works on a held file and not on memory.
  // The unnamed stream is closed at the end of its statement, so the bytes are on disk before the
  // file is opened.
  SignatureCheck Check(const std::string& bytes, const std::vector<std::string>& trusted) {
    const fs::path file = testing_support::MakeTempDir("sig") / "installer.exe";
    std::ofstream(file, std::ios::binary) << bytes;
    auto held = platform::HeldFile::Open(file);
    EXPECT_TRUE(held);
    return VerifyProgramSignature(*held, trusted);
  }
  // A failed signing is reported with the signer's own error text and yields an empty string, so
  // the calling test goes on and fails at its next check too.
  static std::string Signed(const std::string& bytes, const std::string& key) {
    std::string error;
    auto out = SignProgram(bytes, key, &error);
    EXPECT_TRUE(out) << error;
    return out.value_or("");
  }

  static std::pair<std::string, std::string>* trusted_;
  static std::pair<std::string, std::string>* other_;
};
std::pair<std::string, std::string>* CodeSignatureTest::trusted_ = nullptr;
std::pair<std::string, std::string>* CodeSignatureTest::other_ = nullptr;

TEST_F(CodeSignatureTest, ChecksTheProgramBytesAgainstTrustedSigners) {
  const std::string program = Program();
  const std::string good = Signed(program, trusted_->first);
  const std::string stamp = MakeInstallConfigStamp(R"({"channel_id":7})", 2);
  std::string altered = good;
  // Byte 100 lies inside the 20019 program bytes, so the signature block stays whole and only the
  // signed content differs.
  altered[100] ^= 1;
  std::string altered_signature = good;
  // Flipping one bit always changes the byte, whatever the signature holds; writing a fixed value
  // could by chance leave it as it was.
  altered_signature[good.size() - 40] ^= 1;
  std::string long_key = good;
  long_key[good.size() - 16] = '\x7f';  // key length beyond the block
  // The expected values also fix which reason wins: an intact block by an unlisted signer is
  // kUntrustedSigner, while a listed signer with changed bytes is kBadSignature. An entry that is
  // no PEM counts as no match and does not make the file malformed.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> trusted;
    SignatureCheck expected;
  } cases[] = {
      {"signed by a trusted key", good, {other_->second, trusted_->second}, SignatureCheck::kTrusted},
      {"stamped after signing", good + stamp, {trusted_->second}, SignatureCheck::kTrusted},
      {"unsigned", program, {trusted_->second}, SignatureCheck::kUnsigned},
      {"unsigned but stamped", program + stamp, {trusted_->second}, SignatureCheck::kUnsigned},
      {"signer not among the trusted", good, {other_->second}, SignatureCheck::kUntrustedSigner},
      {"no trusted signers at all", good, {}, SignatureCheck::kUntrustedSigner},
      {"a trusted entry that is no key", good, {"not a pem"}, SignatureCheck::kUntrustedSigner},
      {"program altered after signing", altered, {trusted_->second}, SignatureCheck::kBadSignature},
      {"signature altered", altered_signature, {trusted_->second}, SignatureCheck::kBadSignature},
      {"damaged block lengths", long_key, {trusted_->second}, SignatureCheck::kMalformed},
      {"empty file", "", {trusted_->second}, SignatureCheck::kUnsigned},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.bytes, c.trusted), c.expected) << c.name;
}

// The stamp must remain the last bytes of the file, so the signer has to put its block between the
// program and the stamp, and find the old block there when signing again.
TEST_F(CodeSignatureTest, SigningAgainReplacesTheBlockAndKeepsTheStamp) {
  const std::string stamp = MakeInstallConfigStamp(R"({"a":1})", 2);
  const std::string once = Signed(Program() + stamp, trusted_->first);
  ASSERT_EQ(once.substr(once.size() - stamp.size()), stamp);
  const std::string twice = Signed(once, other_->first);
  EXPECT_EQ(twice.substr(twice.size() - stamp.size()), stamp);
  // The 64 bytes leave room for two blocks of slightly different length.
  EXPECT_LT(twice.size(), once.size() + 64);  // one block, not two
  EXPECT_EQ(Check(twice, {other_->second}), SignatureCheck::kTrusted);
  EXPECT_EQ(Check(twice, {trusted_->second}), SignatureCheck::kUntrustedSigner);

  std::string error;
  EXPECT_FALSE(SignProgram(Program(), "no key", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(CodeSignatureTest, TrustedSignersComeFromTheSettings) {
  std::ofstream(platform::MachineFile("signer.pem")) << trusted_->second;
  const fs::path host = testing_support::MakeTempDir("keys") / "other.pem";
  std::ofstream(host) << other_->second;
  // A value is either one entry or a JSON array of entries. The array's four entries give three
  // PEMs: a bare name is looked up in the machine root, a full path is read as it is, the missing
  // file is left out, and PEM text stands for itself. Order and duplicates are kept.
  const struct {
    std::string value;
    std::vector<std::string> expected;
  } cases[] = {
      {"signer.pem", {trusted_->second}},
      {nlohmann::json({"signer.pem", host.string(), "missing.pem", trusted_->second}).dump(),
       {trusted_->second, other_->second, trusted_->second}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // The variable changes between the rows, so the settings must be read at each call and not
    // kept from the first one.
    setenv("VELMORA_TRUSTED_SIGNERS", c.value.c_str(), 1);
    EXPECT_EQ(TrustedSignerPems(), c.expected) << c.value;
  }
  unsetenv("VELMORA_TRUSTED_SIGNERS");
}

}  // namespace
