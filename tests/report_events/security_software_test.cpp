// Security products as flags, and what the installer reports of them.
#include "report_events/security_software.h"

#include <gtest/gtest.h>

#include "foundation/registry_helpers.h"
#include "tests/report_events/facts_fixture.h"

namespace {

TEST(SecuritySoftware, FlagsOfTheDisplayNames) {
  const struct {
    std::vector<std::u16string> names;
    int32_t sum;
  } cases[] = {
      {{u"360安全卫士", u"360杀毒"}, 10},          // one product counts once
      {{u"守望星防护", u"火绒安全软件"}, 10001},
      {{u"Windows Defender"}, 0},
      {{u"金山毒霸", u"瑞星杀毒"}, 1100},
      {{u"360 和 火绒"}, 10},                      // one name counts for one table entry
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SumSecuritySoftwareFlags(c.names), c.sum);
  EXPECT_TRUE(ContainsNoCaseW(u"c:\\x\\velmorastore.exe", u"VelmoraStore"));
  EXPECT_FALSE(ContainsNoCaseW(u"VelmoraInstaller.exe", u"VelmoraStore"));
}

using SecuritySoftwareType = testing_support::FactsTest;

TEST_F(SecuritySoftwareType, TheStoreClientDetectsAndTheInstallerReadsTheStoredSum) {
  WriteProfile({{"antivirus_products", {"360安全卫士", "火绒安全软件", "Windows Defender"}}});
  EXPECT_EQ(GetSecuritySoftwareType(), 0);  // nothing stored yet; not the store client: no query
  EXPECT_FALSE(HklmQwordExists(PathManager::Instance().product_key(), u"SecuritySoftwareType"));
  DetectSecuritySoftware();
  EXPECT_EQ(GetSecuritySoftwareType(), 10010);
}

TEST_F(SecuritySoftwareType, AFailedQueryStoresZero) {
  WriteProfile({{"antivirus_products", nullptr}});
  DetectSecuritySoftware();
  EXPECT_TRUE(HklmQwordExists(PathManager::Instance().product_key(), u"SecuritySoftwareType"));
  EXPECT_EQ(GetSecuritySoftwareType(), 0);
}

}  // namespace
