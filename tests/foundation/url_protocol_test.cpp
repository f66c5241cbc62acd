// The URL-scheme keys under HKEY_CLASSES_ROOT.
#include "foundation/url_protocol.h"

#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"
#include "foundation/shell_execute.h"
#include "foundation/text_convert.h"
#include "platform/win_path.h"
#include "tests/support/test_root.h"

namespace {

// Registers a URL scheme and checks the resulting keys, first through the registry helpers and
// then through the text printed by the velmora-reg tool. The launcher path is stored in three
// forms: plain in the "URL Protocol" value, with ",1" added for the icon, and in quotes in the
// open command, where its blanks would otherwise split it.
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

TEST(UrlProtocol, VelmoraRegShowsTheKeysAsWritten) {
  ASSERT_TRUE(RegisterUrlProtocol(u"Velmora", u"Velmora class", u"C:\\Velmora\\VelmoraLauncher.exe"));
  // RunCommandCapture takes a Windows command line, so the host path of the tool is converted
  // first and then quoted in case it contains blanks.
  const std::string tool = WideToUtf8(platform::ToWindowsPath(testing_support::BuildDir() / "bin" / "velmora-reg"));
  // The listing must match to the last blank line. The shell and open keys appear as bare
  // headings, since they exist only to hold the keys below them and have no values.
  EXPECT_EQ(RunCommandCapture("\"" + tool + "\" query HKEY_CLASSES_ROOT\\Velmora /s"),
            "\n"
            "HKEY_CLASSES_ROOT\\Velmora\n"
            "    (Default)    REG_SZ    Velmora class\n"
            "    URL Protocol    REG_SZ    C:\\Velmora\\VelmoraLauncher.exe\n"
            "\n"
            "HKEY_CLASSES_ROOT\\Velmora\\DefaultIcon\n"
            "    (Default)    REG_SZ    C:\\Velmora\\VelmoraLauncher.exe,1\n"
            "\n"
            "HKEY_CLASSES_ROOT\\Velmora\\shell\n"
            "\n"
            "HKEY_CLASSES_ROOT\\Velmora\\shell\\open\n"
            "\n"
            "HKEY_CLASSES_ROOT\\Velmora\\shell\\open\\command\n"
            "    (Default)    REG_SZ    \"C:\\Velmora\\VelmoraLauncher.exe\" \"%1\"\n");
}

}  // namespace
