// The names the windows give their downloads: one file name per app id, whatever the id holds.
#include "src/wrapper/window_files.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/path_manager.h"

namespace {

// Checks FileNamePart against a table of texts and the exact escaped names expected, then
// AppIconFile, which puts that escaped name plus .png under the install resources folder.
TEST(FileNamePart, EveryTextIsOneNameThatStaysInItsFolder) {
  const struct {
    const char* text;
    const char16_t* part;
  } cases[] = {
      {"com.example.game", u"com.example.game"},
      {"..", u"%2E%2E"},
      {"..\\..\\evil", u"%2E.%5C..%5Cevil"},
      {"a/b:c", u"a%2Fb%3Ac"},
      {".hidden", u"%2Ehidden"},
      {"trailing.", u"trailing%2E"},
      {"CON", u"%43ON"},
      {"lpt1.png", u"%6Cpt1.png"},
      {"console", u"console"},
      {"a%41", u"a%2541"},
      {"游戏", u"%E6%B8%B8%E6%88%8F"},
      {"", u"%"},
  };
  std::set<std::u16string> parts;
  for (const auto& c : cases) {
    EXPECT_EQ(FileNamePart(c.text), c.part) << c.text;
    parts.insert(FileNamePart(c.text));
  }
  EXPECT_EQ(parts.size(), std::size(cases));  // no two texts share a name
}

TEST(AppIconFile, TheIconLiesInTheInstallResourcesFolder) {
  PathManager::Instance().Init(u"Velmora");
  // The folder comes from the same PathManager the code under test uses, so the expectations fix
  // only what follows it.
  const std::u16string resources = PathManager::Instance().GetProductTempDir(TempDir::kInstallResources);
  EXPECT_EQ(AppIconFile("com.example.game"), resources + u"\\com.example.game.png");
  // Of the leading dots only the first is escaped, and each backslash becomes %5C, so no separator
  // is left after the folder.
  EXPECT_EQ(AppIconFile("..\\..\\Desktop\\x"), resources + u"\\%2E.%5C..%5CDesktop%5Cx.png");
}

}  // namespace
