// The report parameters as the registry and the machine give them: the volatile getters' values
// and defaults, the stable memory figure, and what the warm-up records of virtualisation.
#include "report_events/report_params.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "tests/report_events/facts_fixture.h"

namespace {

// Arranges registry values and a machine profile, then checks the report parameters made from
// them. The volatile parameters are functions that look up their value when called, so one set
// serves a whole table of changing machines. The stable ones are plain values fixed when the map
// is filled, so each row fills a new map. The virtualisation test goes the full way round: the
// recording call writes to the registry and the volatile getters read it back.
constexpr char16_t kProductKey[] = u"SOFTWARE\\Halvorn\\Velmora";
constexpr char16_t kVelmoraKey[] = u"SOFTWARE\\Halvorn\\Velmora\\Velmora";
// All 64 bits set. The reader decides what it means: vt_enable shows it as "-1", media_channel as
// the unsigned low 32 bits, 4294967295.
constexpr uint64_t kMinusOne = ~uint64_t{0};

class ReportParams : public testing_support::FactsTest {
 protected:
  // Repeats the fixture's teardown and setup inside a test, so that a row does not see registry
  // values of the row before. The order keeps the calls paired with the ones the framework makes
  // around the test.
  void FreshMachine() {
    TearDown();
    SetUp();
  }
};

TEST_F(ReportParams, VolatileGettersGiveTheStoredAndMeasuredFacts) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    nlohmann::json profile;
    const char* key;
    // Worked values: 120 dpi / 96 is 1.25; 344 by 194 mm has a diagonal of 394.9 mm, which over
    // 25.4 is 15.5 inches; 2147483648 bytes / 1048576 is 2048MB. The VtState 0x1'0000'0000 has
    // only zeros in its low 32 bits, hence "0".
    const char* value;
  } cases[] = {
      {"no Hyper-V state", {}, {}, "hyperv_enable", ""},
      {"Hyper-V on", [] { RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"HyperVState", 1); }, {}, "hyperv_enable", "1"},
      {"VT unknown to the driver", [] { RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"VtState", kMinusOne); }, {},
       "vt_enable", "-1"},
      {"VT from its low 32 bits",
       [] { RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"VtState", 0x1'0000'0000); }, {}, "vt_enable", "0"},
      {"no client type", {}, {}, "client_type", ""},
      {"client type per user", [] { RegWriteQword(RegRoot::kCurrentUser, kProductKey, u"ClientType", 10008); }, {},
       "client_type", "10008"},
      {"no experiment", {}, {}, "exp_id", "0"},
      {"channel stored as -1", [] { RegWriteQword(RegRoot::kLocalMachine, kProductKey, u"ChannelId", kMinusOne); }, {},
       "media_channel", "4294967295"},
      {"stored dpi unchanged", [] { RegWriteString(RegRoot::kCurrentUser, kVelmoraKey, u"CurrentDpi", u"1.5"); },
       {{"screen", nullptr}}, "dpi", "1.5"},
      {"dpi of the screen", {}, {{"screen", {{"width", 1920}, {"height", 1080}, {"dpi", 120}}}}, "dpi", "1.25"},
      {"dpi without a screen", {}, {{"screen", nullptr}}, "dpi", "0.00"},
      {"screen diagonal", {}, {{"screen", {{"width", 1920}, {"height", 1080}, {"width_mm", 344}, {"height_mm", 194}}}},
       "screen_inch", "15.5"},
      {"no screen diagonal", {}, {{"screen", nullptr}}, "screen_inch", "-1"},
      {"resolution", {}, {{"screen", {{"width", 2560}, {"height", 1440}}}}, "resolution", "2560x1440"},
      {"available memory", {}, {{"available_memory_bytes", 2147483648}}, "memory_avail_phys", "2048MB"},
      {"memory status fails", {}, {{"procfs_root", "no-proc"}}, "memory_avail_phys", "DEFAULT_VALUE"},
      {"no tray mode", {}, {}, "is_system_tray_mode", "-1"},
      {"tray mode", [] { RegWriteQword(RegRoot::kCurrentUser, kVelmoraKey, u"is_system_tray_mode", 1); }, {},
       "is_system_tray_mode", "1"},
      {"product version default", {}, {}, "main_version", "1.0.0.0"},
      {"region", {}, {}, "region", "CN"},
  };
  // Filled once, before any row is arranged; the rows pass only because a getter looks its value
  // up at the call.
  VolatileParams getters;
  param::InitVolatileParams(getters);
  // Adding or removing a volatile parameter means changing this number too.
  EXPECT_EQ(getters.size(), 33u);
  for (const auto& c : cases) {
    FreshMachine();
    // A row's {} makes a null json, which is replaced by an empty object so that the profile is
    // still a valid one. This has to follow FreshMachine, which would otherwise undo it.
    WriteProfile(c.profile.is_null() ? nlohmann::json::object() : c.profile);
    // A {} in the arrange column is an empty std::function, and calling one throws.
    if (c.arrange) c.arrange();
    EXPECT_EQ(getters.at(c.key)(), c.value) << c.name;
  }
}

TEST_F(ReportParams, PhysicalMemoryIsWholeGibibytes) {
  const struct {
    // 33554432 KiB / 1048576 is 32 GiB and wins over the 16 GiB total. Without the installed
    // figure 17179869184 bytes are exactly 16 GiB, and one byte more already gives 17.
    nlohmann::json profile;
    const char* gib;
  } cases[] = {
      {{{"installed_memory_kib", 33554432}, {"total_memory_bytes", 17179869184}}, "32"},  // the modules count
      {{{"total_memory_bytes", 17179869184}}, "16"},
      {{{"total_memory_bytes", 17179869185}}, "17"},  // the usable total rounded up
  };
  for (const auto& c : cases) {
    WriteProfile(c.profile);
    StableParams stable;
    param::InitStableParams(stable);
    EXPECT_EQ(stable.at("physical_memory"), c.gib) << c.profile.dump();
    EXPECT_EQ(stable.size(), 18u);
    // The guid reported must be the one kept in the registry as svid, not one made up for this map
    // alone.
    EXPECT_EQ(WideToUtf8(RegReadString(RegRoot::kLocalMachine, u"SOFTWARE\\Halvorn\\Velmora\\Env", u"svid", u"")),
              stable.at("guid"));
  }
}

TEST_F(ReportParams, TheWarmUpRecordsWhatIsKnownOfVirtualisation) {
  const struct {
    // 1 is yes, 0 is no and -1 means the question could not be answered, in which case
    // hyperv_enable stays unwritten. A 1 settles VT as on, even against a cpu_support of 0.
    int32_t hypervisor;
    int32_t cpu_support;
    bool firmware;
    const char* hyperv;  // as the report reads it back, "" when not written
    const char* vt;
  } cases[] = {
      {1, 0, false, "1", "1"},   // a hypervisor means VT is on
      {0, 1, true, "0", "1"},
      {0, 1, false, "0", "0"},   // supported but off in the firmware
      {0, 0, true, "0", "0"},
      {0, -1, true, "0", ""},    // a processor of another maker: VT stays unknown
      {-1, 1, true, "", "1"},    // the hypervisor question failed
  };
  VolatileParams getters;
  param::InitVolatileParams(getters);
  for (const auto& c : cases) {
    // Without this, a value left by an earlier row would hide that the current one wrote nothing,
    // and the "" expectations would fail.
    FreshMachine();
    param::RecordVirtualizationState(c.hypervisor, c.cpu_support, c.firmware);
    EXPECT_EQ(getters.at("hyperv_enable")(), c.hyperv) << c.hypervisor << " " << c.cpu_support << " " << c.firmware;
    EXPECT_EQ(getters.at("vt_enable")(), c.vt) << c.hypervisor << " " << c.cpu_support << " " << c.firmware;
  }
}

}  // namespace
