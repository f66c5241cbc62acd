// The graphics detector: vendor classes, the dxdiag match, the probe and its registry cache.
#include "report_events/graphic_info_detector.h"

#include <gtest/gtest.h>

#include "foundation/module_info.h"
#include "foundation/registry_helpers.h"
#include "foundation/registry_timestamp.h"
#include "foundation/text_convert.h"
#include "tests/report_events/facts_fixture.h"

namespace {

// Checks the graphics facts at three levels: vendor and renderer strings sorted into a class, a
// device list matched against facts already held, and whole detector runs on a made-up machine
// profile. The detector runs pass their results on through the registry, with the facts in the
// local-machine hive and the time of the fetch in the current user's. Because a detector starts
// from what is stored, profile and cache must be in place before it is constructed. Probe results
// are read only after the matching wait call, or through a later detector.
TEST(GraphicsVendor, FirstRuleThatAppliesDecides) {
  const struct {
    const char* vendor;
    const char* renderer;
    const char* vendor_class;
  } cases[] = {
      {"NVIDIA Corporation", "NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA"},
      {"ATI Technologies Inc.", "AMD Radeon RX 6600", "AMD"},
      {"X", "Radeon Pro", "AMD"},
      {"Intel", "Intel(R) UHD Graphics 770", "Intel"},
      {"Qualcomm", "Adreno (TM) 690", "Qualcomm"},
      {"microsoft corporation", "GDI Generic", "Microsoft"},
      {"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "UNKNOWN"},
      {"ati lower case", "nothing", "UNKNOWN"},  // exact-case rules
      {"", "", "UNKNOWN"},
  };
  // The row with vendor "X" reaches AMD through its renderer alone. The lower-case Microsoft row
  // still matches, while the lower-case ati row does not, so the rules differ in how they treat
  // case.
  for (const auto& c : cases) EXPECT_EQ(ClassifyGraphicsVendor(c.vendor, c.renderer), c.vendor_class) << c.vendor;
}

// Fills the device by position, so the order name, maker, version, date has to stay that of
// DisplayDevice's members. The date is built from the version: "n" gives "n-date".
DisplayDevice Card(const std::string& name, const std::string& maker, const std::string& version) {
  return {name, maker, version, version + "-date"};
}

TEST(GraphicsDxdiagMatch, TheMatchingCardGivesTheDriverAndTheOtherTheSecondCard) {
  const std::vector<DisplayDevice> three = {Card("Intel UHD", "Intel", "i"), Card("Basic", "Microsoft", "m"),
                                            Card("GeForce RTX", "NVIDIA", "n")};
  const struct {
    const char* what;
    std::string vendor;
    std::vector<DisplayDevice> devices;
    // The expected return value. It is true even when no card matches, as in the Qualcomm row,
    // because the second card and the count are still filled in while the driver stays "old".
    bool changed;
    std::string driver_version;
    std::string second_renderer;
    // Three listed cards still give 2: the count covers the matched card and one other.
    int32_t card_count;
  } cases[] = {
      {"three cards, the vendor matches card 2", "NVIDIA Corporation", three, true, "n", "Intel UHD", 2},
      {"the first card matches: the second is card 1", "Intel", three, true, "i", "Basic", 2},
      {"one card sets only the driver", "NVIDIA", {Card("GeForce", "NVIDIA", "n")}, true, "n", "", 1},
      {"no card matches: the second is card 0", "Qualcomm", three, true, "old", "Intel UHD", 2},
      {"a vendor of no known maker changes nothing", "Mesa/X.org", three, false, "old", "", 1},
      {"an empty list changes nothing", "NVIDIA", {}, false, "old", "", 1},
  };
  for (const auto& c : cases) {
    GraphicFacts facts;
    facts.vendor = c.vendor;
    // "old" and the count of 1 are markers: a row that expects them back shows that the match left
    // those fields alone.
    facts.driver_version = "old";
    facts.card_count = 1;
    EXPECT_EQ(MatchDisplayDevices(facts, c.devices), c.changed) << c.what;
    EXPECT_EQ(facts.driver_version, c.driver_version) << c.what;
    EXPECT_EQ(facts.second_renderer, c.second_renderer) << c.what;
    EXPECT_EQ(facts.card_count, c.card_count) << c.what;
  }
}

class GraphicsDetector : public testing_support::FactsTest {
 protected:
  // The key ends in the running program's own name, so each executable has its own OpenGL cache.
  static std::u16string OpenglKey() {
    return PathManager::Instance().GetEnvKey() + u"\\GraphicInfo\\" + GetOwnExeName();
  }
  // Unlike the OpenGL key this one has a fixed last part, so it does not depend on which program
  // runs.
  static std::u16string DxdiagKey() { return PathManager::Instance().GetEnvKey() + u"\\GraphicInfo\\dxdiag.exe"; }
  // Takes key path and value name from RegistryTimestamp itself, built with the same name as in
  // CacheFacts, so the two agree on the place. 0 means that nothing is stored.
  static uint64_t StoredTimestamp() {
    RegistryTimestamp t(u"FetchOpenglInfo" + GetOwnExeName());
    return RegReadQword(RegRoot::kCurrentUser, t.key_path(), t.name(), 0);
  }
  // Plants a cache as an earlier run would leave it; the timestamp decides whether a detector
  // takes it as fresh. No minor version is written.
  static void CacheFacts(const std::string& renderer, uint64_t timestamp) {
    RegWriteString(RegRoot::kLocalMachine, OpenglKey(), u"OpenglVendor", u"Cached Vendor");
    RegWriteString(RegRoot::kLocalMachine, OpenglKey(), u"OpenglRenderer", Utf8ToWide(renderer));
    RegWriteString(RegRoot::kLocalMachine, OpenglKey(), u"OpenglVersion", u"3.0");
    RegWriteQword(RegRoot::kLocalMachine, OpenglKey(), u"OpenglMajorVersion", 3);
    RegistryTimestamp t(u"FetchOpenglInfo" + GetOwnExeName());
    RegWriteQword(RegRoot::kCurrentUser, t.key_path(), t.name(), timestamp);
  }
  static nlohmann::json Nvidia() {
    return {{"vendor", "NVIDIA Corporation"}, {"renderer", "NVIDIA GeForce RTX 3060/PCIe/SSE2"},
            {"version", "4.6.0 NVIDIA 531.79"}, {"core_profile", "4.6"}};
  }
};

TEST_F(GraphicsDetector, FirstRunProbesAndCachesTheFacts) {
  WriteProfile({{"opengl", Nvidia()}});
  {
    // The block ends the first detector's life before the registry is examined, so the checks
    // below rest on stored values alone.
    GraphicInfoDetector detector(false);
    // A copy taken before the wait, with nothing cached yet, so it holds the defaults.
    const GraphicFacts before = detector.GetFacts();
    EXPECT_EQ(before.renderer, "");
    EXPECT_EQ(before.vendor_class, "UNKNOWN");
    EXPECT_EQ(before.card_count, 1);
    detector.WaitForOpenglInfo();
    const GraphicFacts f = detector.GetFacts();
    // The driver's "4.6.0 NVIDIA 531.79" is kept only up to the first space.
    EXPECT_EQ(f.version, "4.6.0");
    EXPECT_EQ(f.vendor_class, "NVIDIA");
    EXPECT_EQ(f.major_version, 4);
    EXPECT_EQ(f.minor_version, 6);
  }
  EXPECT_NE(StoredTimestamp(), 0u);
  // The next detector of the program starts with the cached facts, before any probe.
  GraphicInfoDetector next(false);
  EXPECT_EQ(next.GetFacts().renderer, "NVIDIA GeForce RTX 3060/PCIe/SSE2");
  // The default of 0 differs from the expected 6, so a value that was never written fails here.
  EXPECT_EQ(RegReadQword(RegRoot::kLocalMachine, OpenglKey(), u"OpenglMinorVersion", 0), 6u);
}

TEST_F(GraphicsDetector, StaleAndFreshCaches) {
  const uint64_t future = uint64_t{1} << 50;  // later than now: fresh
  const struct {
    const char* what;
    uint64_t timestamp;
    nlohmann::json opengl;
    std::string renderer;
    std::string version;
    // Follows the core profile, not the version string: in the last row the version becomes "4.0",
    // yet without a core profile the cached major 3 stays.
    int32_t major;
  } cases[] = {
      {"fresh: no probe", future, Nvidia(), "Cached Renderer", "3.0", 3},
      {"stale: probed anew", 1, Nvidia(), "NVIDIA GeForce RTX 3060/PCIe/SSE2", "4.6.0", 4},
      {"a failed context step keeps what was loaded", 1,
       {{"vendor", "X"}, {"renderer", "X"}, {"version", "9"}, {"core_profile", "4.6"}, {"fail", {"create_context"}}},
       "Cached Renderer", "3.0", 3},
      {"only OpenGL 3.1: the core version stays, the strings are read", 1,
       {{"vendor", "Intel"}, {"renderer", "Intel HD 3000"}, {"version", "3.1"}, {"core_profile", "3.1"}},
       "Intel HD 3000", "3.1", 3},
      {"a string the driver does not give keeps the known one", 1,
       {{"vendor", "Intel"}, {"renderer", nullptr}, {"version", "4.0 Build 1"}, {"core_profile", nullptr}},
       "Cached Renderer", "4.0", 3},
  };
  for (const auto& c : cases) {
    // Each row gets its own root, so facts and timestamps stored by the row before cannot leak in.
    // PathManager is initialised again before the keys are built from it.
    testing_support::ScopedMachineRoot fresh_root;
    PathManager::Instance().Init(u"Velmora");
    // The temporary stream closes at the end of the statement, so the profile is complete on disk
    // before the detector is made.
    std::ofstream(fresh_root.path() / "machine.json") << nlohmann::json{{"opengl", c.opengl}}.dump();
    CacheFacts("Cached Renderer", c.timestamp);
    GraphicInfoDetector detector(false);
    detector.WaitForOpenglInfo();
    const GraphicFacts f = detector.GetFacts();
    EXPECT_EQ(f.renderer, c.renderer) << c.what;
    EXPECT_EQ(f.version, c.version) << c.what;
    EXPECT_EQ(f.major_version, c.major) << c.what;
    // 1 marks the stale rows; the fresh row expects no probe, so its timestamp is not checked.
    if (c.timestamp == 1) {
      EXPECT_GT(StoredTimestamp(), 1u) << c.what;  // renewed, also after a failed probe
    }
  }
}

TEST_F(GraphicsDetector, StoreClientMatchesTheDxdiagReport) {
  TrustBuildSigner();
  WriteProfile({{"opengl", Nvidia()},
                {"display_adapters",
                 {{{"description", "Intel(R) UHD Graphics 770"}, {"manufacturer", "Intel Corporation"},
                   {"driver_version", "31.0.101.4255"}, {"driver_date", "3-1-2023"}},
                  {{"description", "NVIDIA GeForce RTX 3060"}, {"manufacturer", "NVIDIA"},
                   {"driver_version", "31.0.15.3179"}, {"driver_date", "5-11-2023"}}}}});
  {
    GraphicInfoDetector detector(true);
    // The match needs the vendor from OpenGL, here "NVIDIA Corporation", to pick the second
    // adapter as the one in use. The Intel adapter then becomes the second card.
    detector.FetchOpenglInfo();
    detector.WaitForDisplayDeviceProbe();
  }
  // A detector made without the store-client flag sees the match only through the registry.
  GraphicInfoDetector next(false);
  const GraphicFacts f = next.GetFacts();
  // The stored text begins with a space that the profile's value lacks; the other texts taken from
  // the report do too.
  EXPECT_EQ(f.driver_version, " 31.0.15.3179");
  EXPECT_EQ(f.driver_publish_date, " 5-11-2023");
  EXPECT_EQ(f.second_renderer, " Intel(R) UHD Graphics 770");
  EXPECT_EQ(f.second_vendor, " Intel Corporation");
  EXPECT_EQ(f.card_count, 2);
  EXPECT_TRUE(HklmQwordExists(DxdiagKey(), u"GraphicCardCount"));
}

}  // namespace
