// Writing the 7-Zip library resource to disk.
#include "foundation/resource_file.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "platform/win_path.h"

namespace {

namespace fs = std::filesystem;

// Returns the 32 raw digest bytes, not hex text. The length is passed to the string because a
// digest may contain zero bytes. A file that cannot be opened hashes like an empty one.
std::string Sha256Of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

constexpr char16_t kTarget[] = u"C:\\Users\\u\\AppData\\Local\\Temp\\Halvorn\\install-resources\\7za.dll";

TEST(ResourceFile, WritesTheLibraryIntoAMissingFolder) {
  // The return value is an error code, so 0 means success. No folder was made beforehand, so the
  // call has to create the whole path.
  ASSERT_EQ(WriteResourceToFile(platform::OwnModule(), 103, kTarget, u"CUSTOM"), 0u);
  EXPECT_EQ(Sha256Of(*platform::ToHostPath(kTarget)), Sha256Of(VELMORA_7Z_SO));
}

TEST(ResourceFile, AReplacedFileStaysWholeForWhoeverHasItOpen) {
  const fs::path host = *platform::ToHostPath(kTarget);
  fs::create_directories(host.parent_path());
  const std::string old_bytes(100000, 'o');
  std::ofstream(host, std::ios::binary) << old_bytes;
  // Opened before the replacement but read only after it. Had the file been overwritten in place,
  // this stream would see new bytes. A new file moved over the name leaves the open one untouched.
  std::ifstream holder(host, std::ios::binary);  // as a process that has the old library loaded
  ASSERT_EQ(WriteResourceToFile(platform::OwnModule(), 103, kTarget, u"CUSTOM"), 0u);
  const std::string seen((std::istreambuf_iterator<char>(holder)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, old_bytes);
  EXPECT_EQ(Sha256Of(host), Sha256Of(VELMORA_7Z_SO));
  size_t leftovers = 0;
  // Each comparison adds 0 or 1, so this counts the entries other than the target.
  for (const auto& e : fs::directory_iterator(host.parent_path())) leftovers += e.path() != host;
  EXPECT_EQ(leftovers, 0u);  // no temporary file stays behind
}

TEST(ResourceFile, NothingToWriteIsNoError) {
  const struct {
    platform::ModuleHandle module;
    uint16_t id;
    std::u16string path, type;
  } cases[] = {
      {platform::OwnModule(), 999, u"C:\\r\\a.bin", u"CUSTOM"},  // a number the module lacks
      {nullptr, 103, u"C:\\r\\b.bin", u"CUSTOM"},
      {platform::OwnModule(), 0, u"C:\\r\\c.bin", u"CUSTOM"},
      {platform::OwnModule(), 103, u"C:\\r\\d.bin", u""},
  };
  for (const auto& c : cases) {
    // A 0 therefore does not prove that a file was written: a missing resource, null module,
    // number 0 or empty type gives it too.
    EXPECT_EQ(WriteResourceToFile(c.module, c.id, c.path, c.type), 0u);
    EXPECT_FALSE(fs::exists(*platform::ToHostPath(c.path)));
  }
  // Kept out of the table because an empty path leaves no file whose absence could be checked.
  EXPECT_EQ(WriteResourceToFile(platform::OwnModule(), 103, u"", u"CUSTOM"), 0u);
}

TEST(ResourceFile, FailuresGiveTheWin32Code) {
  const fs::path blocker = *platform::ToHostPath(u"C:\\blocker");
  std::ofstream(blocker) << "a file where a folder should be";
  // The parent is a file, so the folder cannot be made. Only a code other than 0 is required, not
  // a particular one.
  EXPECT_NE(WriteResourceToFile(platform::OwnModule(), 103, u"C:\\blocker\\7za.dll", u"CUSTOM"), 0u);
}

}  // namespace
