// The registry store through its Windows-shaped key handles.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine_root.h"
#include "platform/win32_error.h"
#include "tests/support/test_root.h"

namespace {

using platform::RegHive;
using platform::RegistryKey;

// These tests use the registry store through RegistryKey alone and compare its error codes, names
// and bytes with what Windows callers expect. A path starts at a Hive, CreateSubKey or OpenSubKey
// turns it into a handle with its own rights, and the value calls work on that handle. Create and
// SubKeys shorten the setup and the listing. The store belongs to the current machine root, so the
// tests that need an empty or broken one put a ScopedMachineRoot in place first.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }

// Opens the key if it exists already, so a test may call it twice for one path. On failure the
// expectation is recorded and the handle comes back unopened.
RegistryKey Create(RegHive hive, std::u16string_view path, uint32_t access = platform::kKeyAllAccess) {
  RegistryKey key;
  EXPECT_EQ(RegistryKey::Hive(hive).CreateSubKey(path, access, &key), platform::kErrorSuccess);
  return key;
}

std::vector<std::u16string> SubKeys(const RegistryKey& key) {
  std::vector<std::u16string> out;
  std::u16string name;
  // Indexes run from 0 without gaps, so the first call that doesn't succeed ends the list.
  for (uint32_t i = 0; key.EnumKey(i, &name) == platform::kErrorSuccess; ++i) out.push_back(name);
  return out;
}

TEST(Registry, CreatesParentsAndMatchesWithoutCaseKeepingTheFirstCase) {
  RegistryKey made;
  platform::RegDisposition disposition{};
  // One trailing backslash is accepted and doesn't appear in Path().
  ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine)
                .CreateSubKey(u"SOFTWARE\\Halvorn\\Velmora\\", platform::kKeyAllAccess, &made, &disposition),
            platform::kErrorSuccess);
  EXPECT_EQ(disposition, platform::RegDisposition::kCreatedNewKey);
  EXPECT_EQ(made.Path(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora");

  RegistryKey again;
  ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine)
                .CreateSubKey(u"software\\HALVORN\\velmora\\Sub", platform::kKeyAllAccess, &again, &disposition),
            platform::kErrorSuccess);
  // The disposition speaks of the last key of the path: Velmora existed, Sub is new.
  EXPECT_EQ(disposition, platform::RegDisposition::kCreatedNewKey);
  // The parents keep the spelling they were created with, whatever case this caller used.
  EXPECT_EQ(again.Path(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Velmora\\Sub");

  const std::vector<uint8_t> data = Bytes({'C', 0, ':', 0, 0, 0});
  ASSERT_EQ(made.SetValue(u"InstallPath", platform::kRegSz, data), platform::kErrorSuccess);
  // Must overwrite the value above, not add one; the failing EnumValue(1) below proves there is a
  // single entry.
  ASSERT_EQ(made.SetValue(u"INSTALLPATH", platform::kRegSz, data), platform::kErrorSuccess);

  RegistryKey opened;
  ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine)
                .OpenSubKey(u"Software\\halvorn\\VELMORA", platform::kKeyRead, &opened),
            platform::kErrorSuccess);
  std::u16string name;
  uint32_t type = 0;
  std::vector<uint8_t> got;
  ASSERT_EQ(opened.EnumValue(0, &name, &type, &got), platform::kErrorSuccess);
  EXPECT_EQ(name, u"InstallPath");  // the second write kept the first spelling
  EXPECT_EQ(type, platform::kRegSz);
  EXPECT_EQ(got, data);
  EXPECT_EQ(opened.EnumValue(1, &name), platform::kErrorNoMoreItems);
  EXPECT_EQ(SubKeys(opened), std::vector<std::u16string>{u"Sub"});
  // Non-ASCII letters fold as well.
  Create(RegHive::kCurrentUser, u"Software\\Ärger");
  RegistryKey umlaut;
  EXPECT_EQ(RegistryKey::Hive(RegHive::kCurrentUser).OpenSubKey(u"SOFTWARE\\äRGER", platform::kKeyRead, &umlaut),
            platform::kErrorSuccess);
  EXPECT_EQ(umlaut.Path(), u"HKEY_CURRENT_USER\\Software\\Ärger");
}

TEST(Registry, StoresEveryTypeAsItsRawBytes) {
  const RegistryKey key = Create(RegHive::kCurrentUser, u"Software\\Types");
  // The types are labels that don't shape the data: NoNul keeps its 3 bytes without a terminator,
  // Empty keeps none, and a type number without a name is stored as given.
  const struct {
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {u"", platform::kRegSz, Bytes({'d', 0, 0, 0})},  // the default value
      {u"Sz", platform::kRegSz, Bytes({'a', 0, 'b', 0, 0, 0})},
      {u"NoNul", platform::kRegSz, Bytes({'a', 0, 'b'})},
      {u"Expand", platform::kRegExpandSz, Bytes({'%', 0, 'X', 0, '%', 0, 0, 0})},
      {u"Multi", platform::kRegMultiSz, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
      {u"Bin", platform::kRegBinary, Bytes({0, 0xFF, 0, 0x10})},
      {u"Empty", platform::kRegBinary, {}},
      {u"Dword", platform::kRegDword, Bytes({1, 2, 3, 4})},
      {u"Qword", platform::kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {u"Odd", 0x12345, Bytes({9})},
  };
  for (const auto& c : cases) ASSERT_EQ(key.SetValue(c.name, c.type, c.bytes), platform::kErrorSuccess);
  // Values come back in the order they were written, not sorted by name: Sz precedes NoNul and
  // Expand.
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(key.EnumValue(i, &name, &type, &bytes), platform::kErrorSuccess);
    EXPECT_EQ(name, cases[i].name);
    EXPECT_EQ(type, cases[i].type);
    EXPECT_EQ(bytes, cases[i].bytes);
  }
}

TEST(Registry, QueryAnswersSizesAndMoreDataLikeWindows) {
  const RegistryKey key = Create(RegHive::kLocalMachine, u"SOFTWARE\\Query");
  ASSERT_EQ(key.SetValue(u"v", platform::kRegBinary, Bytes({1, 2, 3})), platform::kErrorSuccess);
  uint32_t type = 0, size = 0;
  // Without a buffer the call succeeds and reports the size, which lets a caller allocate before
  // reading.
  EXPECT_EQ(key.QueryValue(u"v", &type, nullptr, &size), platform::kErrorSuccess);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(type, platform::kRegBinary);
  uint8_t small[2];
  // size carries the capacity in and the data's length out: 2 goes in, 3 comes back with
  // kErrorMoreData. It has to be set again before each read, or the last answer would be taken for
  // the capacity.
  size = sizeof small;
  EXPECT_EQ(key.QueryValue(u"v", &type, small, &size), platform::kErrorMoreData);
  EXPECT_EQ(size, 3u);
  uint8_t buf[8] = {};
  size = sizeof buf;
  EXPECT_EQ(key.QueryValue(u"V", &type, buf, &size), platform::kErrorSuccess);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(key.QueryValue(u"missing", &type, buf, &size), platform::kErrorFileNotFound);
  // Deleting ignores case as well, so the second spelling finds nothing left.
  EXPECT_EQ(key.DeleteValue(u"V"), platform::kErrorSuccess);
  EXPECT_EQ(key.DeleteValue(u"v"), platform::kErrorFileNotFound);
}

TEST(Registry, RefusesBadPathsMissingKeysAndMissingRights) {
  const RegistryKey hklm = RegistryKey::Hive(RegHive::kLocalMachine);
  RegistryKey key;
  EXPECT_EQ(hklm.OpenSubKey(u"SOFTWARE\\Nothing", platform::kKeyRead, &key), platform::kErrorFileNotFound);
  // An empty path component, leading or doubled, is a malformed path, while the name of 256
  // characters below is a bad parameter.
  EXPECT_EQ(hklm.CreateSubKey(u"\\SOFTWARE\\Lead", platform::kKeyAllAccess, &key), platform::kErrorBadPathname);
  EXPECT_EQ(hklm.CreateSubKey(u"SOFTWARE\\\\Double", platform::kKeyAllAccess, &key), platform::kErrorBadPathname);
  EXPECT_EQ(hklm.CreateSubKey(u"SOFTWARE\\" + std::u16string(256, u'x'), platform::kKeyAllAccess, &key),
            platform::kErrorInvalidParameter);
  // A refused create must leave nothing behind, not even under the path with the backslashes
  // merged.
  EXPECT_EQ(hklm.OpenSubKey(u"SOFTWARE\\Double", platform::kKeyRead, &key), platform::kErrorFileNotFound);

  // The key is made with full access and then opened for reading, so the refusals below come from
  // the handle's rights and not from the key.
  const RegistryKey read_only = [] {
    Create(RegHive::kLocalMachine, u"SOFTWARE\\Rights");
    RegistryKey k;
    EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).OpenSubKey(u"SOFTWARE\\Rights", platform::kKeyRead, &k),
              platform::kErrorSuccess);
    return k;
  }();
  EXPECT_EQ(read_only.SetValue(u"x", platform::kRegDword, Bytes({1, 0, 0, 0})), platform::kErrorAccessDenied);
  // The child is requested with read access only; what is lacking is the parent handle's right to
  // create.
  EXPECT_EQ(read_only.CreateSubKey(u"child", platform::kKeyRead, &key), platform::kErrorAccessDenied);

  // A handle that was never opened answers with an error code, so callers needn't check it
  // beforehand.
  RegistryKey closed;
  std::u16string name;
  EXPECT_EQ(closed.EnumKey(0, &name), platform::kErrorInvalidHandle);
}

TEST(Registry, ClassesRootIsAViewOfLocalMachineClasses) {
  const RegistryKey command = Create(RegHive::kClassesRoot, u"velmora\\shell\\open\\command");
  // The path keeps the root it was opened through, although the data lies under
  // HKEY_LOCAL_MACHINE.
  EXPECT_EQ(command.Path(), u"HKEY_CLASSES_ROOT\\velmora\\shell\\open\\command");
  ASSERT_EQ(command.SetValue(u"", platform::kRegSz, Bytes({'x', 0, 0, 0})), platform::kErrorSuccess);
  RegistryKey via_hklm;
  // Reads the value back by its other path, which shows that one stored key serves both roots.
  ASSERT_EQ(RegistryKey::Hive(RegHive::kLocalMachine)
                .OpenSubKey(u"Software\\Classes\\VELMORA\\shell\\open\\command", platform::kKeyRead, &via_hklm),
            platform::kErrorSuccess);
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_EQ(via_hklm.QueryValue(u"", &type, &data), platform::kErrorSuccess);
  EXPECT_EQ(data, Bytes({'x', 0, 0, 0}));
  // The keys a machine always has stay, whatever a caller asks.
  EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).DeleteTree(u"SOFTWARE\\Classes"), platform::kErrorAccessDenied);
  // An empty path means the key itself, and a root can't be deleted.
  EXPECT_EQ(RegistryKey::Hive(RegHive::kClassesRoot).DeleteSubKey(u""), platform::kErrorAccessDenied);
  // DeleteTree with an empty path removes what lies below the key and keeps the key, as the last
  // check confirms for Classes.
  ASSERT_EQ(RegistryKey::Hive(RegHive::kClassesRoot).DeleteTree(u""), platform::kErrorSuccess);
  EXPECT_TRUE(SubKeys(RegistryKey::Hive(RegHive::kClassesRoot)).empty());
  RegistryKey classes;
  EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).OpenSubKey(u"SOFTWARE\\Classes", platform::kKeyRead, &classes),
            platform::kErrorSuccess);
}

TEST(Registry, DeletesKeysAndTreesAndNoticesDeletedHandles) {
  const RegistryKey top = Create(RegHive::kCurrentUser, u"Software\\Tree");
  // Treetop begins with the same letters as Tree without lying below it, so a delete that matched
  // by bare prefix would take it too.
  for (auto p : {u"Software\\Tree\\a\\b\\c", u"Software\\Tree\\a\\b2", u"Software\\Tree\\B", u"Software\\Treetop"})
    Create(RegHive::kCurrentUser, p);
  ASSERT_EQ(top.SetValue(u"v", platform::kRegDword, Bytes({1, 0, 0, 0})), platform::kErrorSuccess);
  // By character code B would come before a, as 0x42 is less than 0x61.
  EXPECT_EQ(SubKeys(top), (std::vector<std::u16string>{u"a", u"B"}));  // name order, case-blind

  const RegistryKey hkcu = RegistryKey::Hive(RegHive::kCurrentUser);
  EXPECT_EQ(hkcu.DeleteSubKey(u"Software\\Tree\\a"), platform::kErrorAccessDenied);  // has sub-keys
  EXPECT_EQ(hkcu.DeleteSubKey(u"Software\\Tree\\B"), platform::kErrorSuccess);
  EXPECT_EQ(hkcu.DeleteSubKey(u"Software\\Tree\\B"), platform::kErrorFileNotFound);
  // The path is in another case than the stored keys and still has to take the whole tree, a\b\c
  // included.
  ASSERT_EQ(hkcu.DeleteTree(u"software\\tree"), platform::kErrorSuccess);
  RegistryKey gone;
  EXPECT_EQ(hkcu.OpenSubKey(u"Software\\Tree\\a\\b\\c", platform::kKeyRead, &gone), platform::kErrorFileNotFound);
  EXPECT_EQ(hkcu.OpenSubKey(u"Software\\Treetop", platform::kKeyRead, &gone), platform::kErrorSuccess);

  // A handle of a deleted key stays deleted, even when a key of that name comes back.
  Create(RegHive::kCurrentUser, u"Software\\Tree");
  std::vector<uint8_t> data;
  // The handle is tied to the key it was opened on, not to the path, so it must not read from or
  // write to the new key.
  EXPECT_EQ(top.QueryValue(u"v", nullptr, &data), platform::kErrorKeyDeleted);
  EXPECT_EQ(top.SetValue(u"v", platform::kRegDword, Bytes({1, 0, 0, 0})), platform::kErrorKeyDeleted);
}

TEST(Registry, FollowsTheMachineRootAndLivesInItsRegistryFile) {
  Create(RegHive::kLocalMachine, u"SOFTWARE\\Outer");
  {
    testing_support::ScopedMachineRoot fresh;
    RegistryKey key;
    // The new root has a store of its own, so the outer key is unknown here.
    EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).OpenSubKey(u"SOFTWARE\\Outer", platform::kKeyRead, &key),
              platform::kErrorFileNotFound);
    Create(RegHive::kLocalMachine, u"SOFTWARE\\Inner");
    EXPECT_TRUE(std::filesystem::exists(fresh.path() / "registry.db"));
  }
  // With the scope over, the same calls reach the first store again: Outer is back and Inner is
  // absent. A store kept open from the inner root would fail both checks.
  RegistryKey key;
  EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).OpenSubKey(u"SOFTWARE\\Outer", platform::kKeyRead, &key),
            platform::kErrorSuccess);
  EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).OpenSubKey(u"SOFTWARE\\Inner", platform::kKeyRead, &key),
            platform::kErrorFileNotFound);
}

TEST(Registry, AnUnreadableStoreGivesARegistryError) {
  testing_support::ScopedMachineRoot fresh;
  platform::MachineRoot();
  {
    // The file has to be in place before the first registry call under this root, so that opening
    // the store meets it.
    std::FILE* f = std::fopen((fresh.path() / "registry.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a database, and it is long enough to be read as a header.......", f);
    std::fclose(f);
  }
  RegistryKey key;
  // Hive returns a key and no error code, so a store that can't be opened is reported by the first
  // call that uses it.
  EXPECT_EQ(RegistryKey::Hive(RegHive::kLocalMachine).CreateSubKey(u"SOFTWARE\\X", platform::kKeyAllAccess, &key),
            platform::kErrorBadDb);
}

}  // namespace
