// The registry helpers' promises: reads fall back on the default, writes make the key.
#include "foundation/registry_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32_error.h"

namespace {

using platform::RegistryKey;

constexpr std::u16string_view kKey = u"SOFTWARE\\Halvorn\\Velmora";

// Stores raw bytes the helpers would never write themselves.
void SetRaw(RegRoot root, std::u16string_view name, uint32_t type, std::vector<uint8_t> bytes) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. CreateSubKey also opens
  // a key that exists, so the loops can call this again and again and replace the value, type
  // included.
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Hive(root).CreateSubKey(kKey, platform::kKeyAllAccess, &key), platform::kErrorSuccess);
  ASSERT_EQ(key.SetValue(name, type, bytes), platform::kErrorSuccess);
}

TEST(RegistryHelpers, WritesAndReadsBackCreatingTheKey) {
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, kKey, u"InstallPath", u"dflt"), u"dflt");
  ASSERT_TRUE(RegWriteString(RegRoot::kLocalMachine, kKey, u"InstallPath", u"C:\\Program Files\\Velmora"));
  // Key and value names are found in any case.
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, u"software\\HALVORN\\velmora", u"installpath", u"dflt"),
            u"C:\\Program Files\\Velmora");
  // All bits set must come back as a number and not be taken for a failed read.
  ASSERT_TRUE(RegWriteQword(RegRoot::kLocalMachine, kKey, u"ChannelId", 0xFFFFFFFFFFFFFFFFull));
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kKey, u"ChannelId", 7), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(HklmQwordExists(kKey, u"channelid"));
  // InstallPath exists but is a text, so the check looks at the type as well as the name.
  EXPECT_FALSE(HklmQwordExists(kKey, u"InstallPath"));
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, kKey, u"ChannelId", 7), 7u);  // HKCU is its own hive

  // Names and texts end at their first NUL; an empty text is stored as one NUL.
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, kKey, std::u16string_view(u"Cut\0off", 7), u"x"));
  // The length 7 was given explicitly because a view built from the literal alone would end at the
  // NUL. Only the three characters before it became the name.
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, kKey, u"Cut", u"d"), u"x");
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, kKey, u"Empty", u""));
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, kKey, u"Empty", u"d"), u"");
  // A view with a null pointer is refused and nothing is stored, while u"" above, empty but not
  // null, is a valid text.
  EXPECT_FALSE(RegWriteString(RegRoot::kCurrentUser, kKey, u"Null", std::u16string_view()));
  EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, kKey, u"Null", u"d"), u"d");
}

TEST(RegistryHelpers, ReadsOnlyWellFormedValuesOfTheirType) {
  // The bytes are UTF-16 with the low byte first. A text is accepted as REG_SZ or REG_EXPAND_SZ if
  // its byte count is even and it ends in a NUL, and reading stops at the first NUL. So 'a', NUL,
  // 'b', NUL gives "a", while 'a', 'b' without a NUL gives the default.
  const struct {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
    std::u16string text;  // what RegReadString answers ("default" for the default)
  } cases[] = {
      {"plain", platform::kRegSz, {'a', 0, 'b', 0, 0, 0}, u"ab"},
      {"nul inside", platform::kRegSz, {'a', 0, 0, 0, 'b', 0, 0, 0}, u"a"},
      {"no terminating nul", platform::kRegSz, {'a', 0, 'b', 0}, u"default"},
      {"odd byte count", platform::kRegSz, {'a', 0, 0, 0, 0}, u"default"},
      {"one byte", platform::kRegSz, {0}, u"default"},
      {"empty", platform::kRegSz, {}, u"default"},
      {"expand kept literal", platform::kRegExpandSz, {'%', 0, 'T', 0, '%', 0, 0, 0}, u"%T%"},
      {"multi-string", platform::kRegMultiSz, {'a', 0, 0, 0, 0, 0}, u"default"},
      {"dword", platform::kRegDword, {1, 0, 0, 0}, u"default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRaw(RegRoot::kCurrentUser, u"v", c.type, c.bytes);
    EXPECT_EQ(RegReadString(RegRoot::kCurrentUser, kKey, u"v", u"default"), c.text);
  }

  // A REG_QWORD of up to eight bytes counts, low byte first, with missing high bytes as zero: 34
  // 12 becomes 0x1234. Nine bytes give the default 99, and so does a REG_DWORD, which is not
  // widened.
  const struct {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
    uint64_t number;
  } numbers[] = {
      {"qword", platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ull},
      {"short qword zero-extended", platform::kRegQword, {0x34, 0x12}, 0x1234},
      {"long qword", platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 99},
      {"dword", platform::kRegDword, {1, 0, 0, 0}, 99},
      {"text", platform::kRegSz, {'1', 0, 0, 0}, 99},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.what);
    SetRaw(RegRoot::kLocalMachine, u"n", c.type, c.bytes);
    EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, kKey, u"n", 99), c.number);
    // The existence check accepts the same values as the read, so it can tell a stored number from
    // a default that happens to be equal.
    EXPECT_EQ(HklmQwordExists(kKey, u"n"), c.type == platform::kRegQword && c.bytes.size() <= 8);
  }
}

TEST(RegistryHelpers, EmptyNameAndTextOnlyMakeTheKey) {
  // With name and text both empty the key is made, parents included, but gets no default value.
  // Enumerating from index 0 confirms that below.
  ASSERT_TRUE(RegWriteString(RegRoot::kCurrentUser, u"Software\\A\\B\\C", u"", u""));
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Hive(RegRoot::kCurrentUser).OpenSubKey(u"Software\\A\\B\\C", platform::kKeyRead, &key),
            platform::kErrorSuccess);
  std::u16string name;
  EXPECT_EQ(key.EnumValue(0, &name), platform::kErrorNoMoreItems);
  // An empty name with a text is the key's default value.
  ASSERT_TRUE(RegWriteString(RegRoot::kClassesRoot, u"velmora\\shell\\open\\command", u"", u"\"x.exe\" \"%1\""));
  // HKEY_CLASSES_ROOT writes land in SOFTWARE\Classes of the machine hive, so the value can be
  // read back from there.
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, u"SOFTWARE\\Classes\\velmora\\shell\\open\\command", u"", u""),
            u"\"x.exe\" \"%1\"");
}

TEST(RegistryHelpers, DeletesWholeTreesAndCallsAMissingKeyDeleted) {
  // A missing key counts as success, so a caller can repeat a deletion.
  EXPECT_TRUE(DeleteRegistryTree(RegRoot::kCurrentUser, u"Software\\Nowhere"));
  // Branches of different depth, with siblings at two levels, so the deletion has to descend into
  // each subkey before it removes the parent.
  for (auto p : {u"Software\\T\\a\\b\\c", u"Software\\T\\a\\b2\\c2", u"Software\\T\\d"})
    ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, p, u"n", 1));
  // Shares its first letters with the tree to delete and must survive: the path names one key and
  // is not a prefix.
  ASSERT_TRUE(RegWriteQword(RegRoot::kCurrentUser, u"Software\\T2", u"n", 2));
  EXPECT_TRUE(DeleteRegistryTree(RegRoot::kCurrentUser, u"Software\\T\\"));
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, u"Software\\T\\a\\b\\c", u"n", 0), 0u);
  RegistryKey key;
  // The default read above would also appear if only the values were gone. Opening the top key
  // shows that the key itself is.
  EXPECT_EQ(RegistryKey::Hive(RegRoot::kCurrentUser).OpenSubKey(u"Software\\T", platform::kKeyRead, &key),
            platform::kErrorFileNotFound);
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, u"Software\\T2", u"n", 0), 2u);
  // A key that holds one that cannot go stays, and says so.
  EXPECT_FALSE(DeleteRegistryTree(RegRoot::kLocalMachine, u"SOFTWARE"));
  // An empty path or a lone backslash would mean the whole hive, so both are refused. The last
  // line shows that nothing was removed on the way.
  EXPECT_FALSE(DeleteRegistryTree(RegRoot::kCurrentUser, u""));
  EXPECT_FALSE(DeleteRegistryTree(RegRoot::kCurrentUser, u"\\"));
  EXPECT_EQ(RegReadQword(RegRoot::kCurrentUser, u"Software\\T2", u"n", 0), 2u);
}

}  // namespace
