// The documented schema is the one in the file, and the sqlite3 tool reads it as documented.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/win32_error.h"
#include "tests/support/test_root.h"

namespace {

using platform::RegHive;
using platform::RegistryKey;

// These tests compare docs/registry.md with the real store by running the sqlite3 command line
// tool on registry.db. SetUp fills the store through RegistryKey and cuts the SQL blocks out of
// the document. Block 0 is the schema, and blocks 1 and 2 are queries whose output is compared
// exactly, so their order in the document matters.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ```sql blocks of docs/registry.md, in order.
std::vector<std::string> SqlBlocks() {
  const std::string doc = Slurp(testing_support::SourceDir() / "docs" / "registry.md");
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = doc.find("```sql\n", at)) != std::string::npos) {
    // Skips the 7 characters of the opening fence, so the block starts at its first SQL line.
    at += 7;
    const size_t end = doc.find("```", at);
    blocks.push_back(doc.substr(at, end - at));
    at = end + 3;
  }
  return blocks;
}

// Runs the sqlite3 tool on the machine's registry.db with the SQL on its stdin.
std::string Sqlite3(const std::string& sql) {
  // stderr goes into the same output file, so a failing tool shows its message in the test's
  // failure text.
  const auto dir = testing_support::MakeTempDir("sqlite3");
  std::ofstream(dir / "in.sql") << sql;
  const std::string command = "sqlite3 -readonly '" + platform::MachineFile("registry.db").string() + "' <'" +
                              (dir / "in.sql").string() + "' >'" + (dir / "out").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(dir / "out");
  return Slurp(dir / "out");
}

// Makes line breaks and indentation irrelevant, as each run of whitespace becomes one blank.
std::string Squeezed(const std::string& s) { return std::regex_replace(s, std::regex("\\s+"), " "); }

class RegistrySqlite3 : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine)
                  .CreateSubKey(u"SOFTWARE\\Halvorn\\Velmora", platform::kKeyAllAccess, &key),
              platform::kErrorSuccess);
    const std::vector<uint8_t> path = {'C', 0, ':', 0, '\\', 0, 0, 0};
    // Stored byte for byte: the query test expects these as D007000000000000, in this same order.
    const std::vector<uint8_t> channel = {0xD0, 0x07, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(key.SetValue(u"InstallPath", platform::kRegSz, path), platform::kErrorSuccess);
    ASSERT_EQ(key.SetValue(u"ChannelId", platform::kRegQword, channel), platform::kErrorSuccess);
    ASSERT_EQ(RegistryKey::Hive(RegHive::kCurrentUser)
                  .CreateSubKey(u"Software\\Halvorn\\Velmora\\Mark", platform::kKeyAllAccess, &key),
              platform::kErrorSuccess);
    blocks_ = SqlBlocks();
    // The tests index blocks_ up to 2. A fatal failure in SetUp keeps gtest from running the test
    // body.
    ASSERT_EQ(blocks_.size(), 3u);
  }
  std::vector<std::string> blocks_;
};

TEST_F(RegistrySqlite3, TheDocumentedSchemaIsTheFilesSchema) {
  // The pattern limits the output to tables whose names begin with reg.
  EXPECT_EQ(Squeezed(Sqlite3(".schema reg%\n")), Squeezed(blocks_[0]));
  EXPECT_EQ(Sqlite3("PRAGMA journal_mode;\nPRAGMA user_version;\n"), "wal\n1\n");
}

TEST_F(RegistrySqlite3, TheDocumentedQueriesAnswer) {
  EXPECT_EQ(Sqlite3(blocks_[1]), "InstallPath|REG_SZ|43003A005C000000\nChannelId|REG_QWORD|D007000000000000\n");
  // Only Mark was created by name; its parents must have been stored as keys of their own to be
  // listed.
  EXPECT_EQ(Sqlite3(blocks_[2]),
            "HKEY_CURRENT_USER\\Software\\Halvorn\n"
            "HKEY_CURRENT_USER\\Software\\Halvorn\\Velmora\n"
            "HKEY_CURRENT_USER\\Software\\Halvorn\\Velmora\\Mark\n");
}

}  // namespace
