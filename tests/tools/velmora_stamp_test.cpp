// velmora-stamp against an independent Python writer and checker of the same layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/install_config.h"
#include "tests/support/test_root.h"

namespace {

using testing_support::BuildDir;
using testing_support::SourceDir;

// Checks the stamping tool against a separate Python script that can both write and check the same
// layout, and against the program's own reader. The fixture makes a small fake program and a JSON
// file; Stamp and Oracle only build command lines, which Shell runs silently, returning the raw
// wait status, where 0 means success. Agreement is tested in both directions: the script accepts
// the tool's file, and the reader gets the same text from either writer.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class VelmoraStamp : public ::testing::Test {
 protected:
  // Each test gets its own folder, so the absence of an output file can be checked without
  // leftovers from another test.
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("velmora-stamp");
    installer_ = dir_ / "VelmoraInstaller.exe";
    // The count is needed to build the string from the literal's 18 bytes: \x7F and 17 characters.
    // The literal is split because E would otherwise continue the hex escape. Zero bytes follow,
    // so the program ends in data that looks like padding.
    std::ofstream(installer_, std::ios::binary) << std::string("\x7F" "ELF program bytes", 18) << std::string(300, '\0');
    json_ = dir_ / "install.json";
    // Holds text outside ASCII and blanks after the colons, so a writer that re-encodes or
    // reformats the JSON shows up in the byte comparison.
    std::ofstream(json_, std::ios::binary) << R"({"channel_id": 80000, "create_desktop_link": true, "display_name": "Velmora 安装"})";
  }
  std::string Stamp(const std::filesystem::path& in, const std::filesystem::path& json, const std::filesystem::path& out) {
    return Quoted(BuildDir() / "bin" / "velmora-stamp") + " " + Quoted(in) + " " + Quoted(json) + " -o " + Quoted(out);
  }
  std::string Oracle() { return "python3 " + Quoted(SourceDir() / "tests" / "tools" / "stamp_oracle.py"); }

  std::filesystem::path dir_, installer_, json_;
};

TEST_F(VelmoraStamp, WritesTheLayoutThePythonCheckerExpects) {
  const auto out = dir_ / "stamped.exe";
  ASSERT_EQ(Shell(Stamp(installer_, json_, out)), 0);
  EXPECT_EQ(Shell(Oracle() + " check " + Quoted(out) + " " + Quoted(installer_) + " " + Quoted(json_)), 0);
}

TEST_F(VelmoraStamp, ReaderTakesBothWritersAlike) {
  const auto ours = dir_ / "ours.exe";
  const auto theirs = dir_ / "theirs.exe";
  ASSERT_EQ(Shell(Stamp(installer_, json_, ours)), 0);
  ASSERT_EQ(Shell(Oracle() + " write " + Quoted(installer_) + " " + Quoted(json_) + " " + Quoted(theirs) + " 5"), 0);
  std::string a, b;
  // Both reads must succeed before the texts are compared, or two empty strings would count as
  // agreement.
  ASSERT_EQ(ReadInstallJsonBlock(ours, a), InstallJsonRead::kOk);
  ASSERT_EQ(ReadInstallJsonBlock(theirs, b), InstallJsonRead::kOk);
  EXPECT_EQ(a, b);
  std::ifstream json(json_);
  // Equal to the source file as well, which rules out that both writers changed the text in the
  // same way.
  EXPECT_EQ(a, std::string(std::istreambuf_iterator<char>(json), {}));
}

TEST_F(VelmoraStamp, RestampingReplacesTheOldStamp) {
  const auto once = dir_ / "once.exe";
  const auto twice = dir_ / "twice.exe";
  const auto other = dir_ / "other.json";
  std::ofstream(other) << R"({"channel_id": 5})";
  ASSERT_EQ(Shell(Stamp(installer_, json_, once)), 0);
  // Stamps the stamped file again. The check below compares with the unstamped installer and the
  // second JSON, so a leftover of the first stamp would fail it.
  ASSERT_EQ(Shell(Stamp(once, other, twice)), 0);
  EXPECT_EQ(Shell(Oracle() + " check " + Quoted(twice) + " " + Quoted(installer_) + " " + Quoted(other)), 0);
}

TEST_F(VelmoraStamp, RefusesWhatIsNotJsonAndLeavesNoOutput) {
  const auto bad = dir_ / "bad.json";
  std::ofstream(bad) << "{not json";
  const auto out = dir_ / "out.exe";
  // Three refusals: text that isn't JSON, a program that doesn't exist, and missing arguments. The
  // first two name `out`, so the one check at the end covers both.
  EXPECT_NE(Shell(Stamp(installer_, bad, out)), 0);
  EXPECT_NE(Shell(Stamp(dir_ / "missing.exe", json_, out)), 0);
  EXPECT_NE(Shell(Quoted(BuildDir() / "bin" / "velmora-stamp") + " " + Quoted(installer_)), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
