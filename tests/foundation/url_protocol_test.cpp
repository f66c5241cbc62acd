// The URL-scheme keys under HKEY_CLASSES_ROOT.
#include "foundation/url_protocol.h"

#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"

namespace {

TEST(UrlProtocol, WritesTheSchemeKeysVerbatim) {
  const std::u16string launcher = u"C:\\Program Files\\Velmora\\Application\\VelmoraLauncher.exe";
  ASSERT_TRUE(RegisterUrlProtocol(u"Velmora", u"Velmora class", launcher));
  const struct {
    std::u16string key, name, value;
  } expected[] = {
      {u"Velmora", u"", u"Velmora class"},
      {u"Velmora", u"URL Protocol", launcher},
      {u"Velmora\\DefaultIcon", u"", launcher + u",1"},
      {u"Velmora\\shell\\open\\command", u"", u"\"" + launcher + u"\" \"%1\""},
  };
  for (const auto& e : expected) EXPECT_EQ(RegReadString(RegRoot::kClassesRoot, e.key, e.name, u"<none>"), e.value);
  // HKEY_CLASSES_ROOT is the machine's Software\Classes.
  EXPECT_EQ(RegReadString(RegRoot::kLocalMachine, u"SOFTWARE\\Classes\\velmora\\shell\\open\\command", u"", u""),
            u"\"" + launcher + u"\" \"%1\"");
  // The key-only rows leave keys without a default value.
  EXPECT_EQ(RegReadString(RegRoot::kClassesRoot, u"Velmora\\shell", u"", u"<none>"), u"<none>");
}

}  // namespace
