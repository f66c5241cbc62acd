// The configuration layers: install JSON, then the options over it; the folders of a machine.
#include "src/global_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/path_manager.h"
#include "tests/support/test_root.h"

namespace {

// Puts the program name first and the JSON option second, ahead of the test's own options. The
// three steps build on each other: the JSON fills the fields, ParseCmd writes over them, and
// ParsePseudoProtocol takes the rid from whichever URL is left. The options come by value because
// the list is extended here.
std::unique_ptr<GlobalConfig> Configured(std::vector<std::string> options, const std::string& json) {
  options.insert(options.begin(), {"VelmoraInstaller.exe", "--from-source=" + json});
  auto config = std::make_unique<GlobalConfig>(options);
  config->InitInstallConfig();
  config->ParseCmd();
  config->ParsePseudoProtocol();
  return config;
}

TEST(GlobalConfigLayers, DefaultsWithoutJsonOrOptions) {
  GlobalConfig config({"VelmoraInstaller.exe"});
  config.InitInstallConfig();  // this test program carries no stamp
  config.ParseCmd();
  // With no source given the text is empty, and the fields below keep the values they were
  // constructed with.
  EXPECT_EQ(config.install_json, "");
  EXPECT_EQ(config.install_config.channel_id, 2000u);
  EXPECT_EQ(config.install_config.version, "1.0.0.0");
  EXPECT_EQ(config.install_config.install_mode, 0);
  EXPECT_EQ(config.install_config.pullup_type, 1);
  EXPECT_EQ(config.install_config.client_type, -1);
}

TEST(GlobalConfigLayers, EveryOptionOverridesTheJson) {
  // Each value here differs from that of the matching option below, so a check can't pass just
  // because both layers agree.
  const std::string json = R"({"channel_id": 80000, "install_mode": 1, "pullup_type": 3, "auto_start_market": 1,
      "client_type": 4, "create_desktop_link": 1, "create_start_menu_link": 1, "show_tray_icon": 1,
      "app_id": "com.json", "install_priority": 1, "client_pseudo_protocol": "velmora://app/x?rid=json"})";
  const auto c = Configured(
      {"--force-channel=90000", "--mode=2", "--pullup-type=5", "--show-install-tips=5", "--disable-self-update=1",
       "--full-install=1", "--auto-start-market=0", "--client-type=7", "--create-desktop-link=0",
       "--create-start-menu-link=0", "--show-tray-icon=0", "--engine-type=3", "--install-action=1",
       "--install-ui=1", "--app-install-mode=2", "--auto-authorize=1", "--app-id=com.option",
       "--download-directory=E:\\Downloads", "--pseudo-protocol=velmora://app/y?a=1&rid=abc", "--sdk-product=sdk9"},
      json);
  const InstallConfig& i = c->install_config;
  EXPECT_EQ(i.channel_id, 90000u);
  EXPECT_EQ(i.install_mode, 2);
  EXPECT_EQ(i.pullup_type, 5);
  // The option's value was 5: a number other than 0 and 1 still turns the flag on.
  EXPECT_TRUE(c->show_install_tips);
  EXPECT_TRUE(c->disable_self_update);
  EXPECT_TRUE(c->full_install);
  EXPECT_EQ(i.auto_start_market, 0);
  EXPECT_EQ(i.client_type, 7);
  EXPECT_EQ(i.create_desktop_link, 0);
  EXPECT_EQ(i.create_start_menu_link, 0);
  EXPECT_EQ(i.show_tray_icon, 0);
  EXPECT_EQ(c->engine_type, 3);
  EXPECT_EQ(c->install_action, 1);
  EXPECT_EQ(c->install_ui, 1);
  // This field is written by --app-install-mode. install_mode, in spite of the likeness, belongs
  // to --mode.
  EXPECT_EQ(i.install_priority, 2);
  EXPECT_EQ(i.auto_authorize, 1);
  EXPECT_EQ(i.app_id, "com.option");
  EXPECT_EQ(c->download_directory, u"E:\\Downloads");
  EXPECT_EQ(i.client_pseudo_protocol, "velmora://app/y?a=1&rid=abc");
  // The rid comes from the option's URL, not the JSON's, and is found although another parameter
  // stands before it.
  EXPECT_EQ(c->rid, "abc");
  EXPECT_EQ(c->sdk_product, "sdk9");
  // The JSON's own URL was cut out of the stored text before the option replaced it.
  EXPECT_EQ(c->install_json.find("velmora://app/x"), std::string::npos);
  // The copy must follow the cut, or the old URL would live on in it.
  EXPECT_EQ(c->install_json_copy, c->install_json);
}

// A value is taken whole or not at all. When it is refused, the field keeps what the layer beneath
// gave it, which is the JSON's value where there is one and the default otherwise.
TEST(GlobalConfigLayers, MalformedValuesLeaveTheirFieldsAlone) {
  const auto c = Configured({"--mode=abc", "--force-channel=-5", "--install-ui=1x", "--client-type= 3",
                             "--pullup-type=", "--unknown=1", "--show-install-tips=99999999999"},
                            R"({"install_mode": 1, "channel_id": 80000})");
  EXPECT_EQ(c->install_config.install_mode, 1);
  // -5 is refused for this unsigned field instead of wrapping round to a huge channel number.
  EXPECT_EQ(c->install_config.channel_id, 80000u);
  // Digits followed by anything else don't count, so 1x is not read as 1.
  EXPECT_EQ(c->install_ui, 0);
  EXPECT_EQ(c->install_config.client_type, 3);  // a leading blank reads
  // An empty value is no number either; it does not turn the default 1 into 0.
  EXPECT_EQ(c->install_config.pullup_type, 1);
  // 99999999999 does not fit in 32 bits. Cut down to them it would be non-zero and set the flag.
  EXPECT_FALSE(c->show_install_tips);
}

TEST(GlobalConfigLayers, JsonFailuresKeepEveryDefault) {
  // In the first case a good channel_id stands before the install_mode of the wrong type. The
  // channel still ends at 2000, so one bad field discards the whole JSON and not just itself.
  const char* cases[] = {R"({"channel_id": 80000, "install_mode": true})", R"({"channel_id": "80000"})", "[1]", "",
                         "{not json"};
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    const auto c = Configured({}, json);
    EXPECT_EQ(c->install_config.channel_id, 2000u);
    // The text is stored as given even when nothing in it could be applied.
    EXPECT_EQ(c->install_json, json);
    EXPECT_TRUE(c->carousel_images.Get().empty());
  }
  const auto ok = Configured({}, R"({"channel_id": 80000, "create_desktop_link": true, "carousel_image_url": ["a", "b"]})");
  EXPECT_EQ(ok->install_config.channel_id, 80000u);
  // This field takes a JSON true as 1, whereas install_mode above refuses a boolean.
  EXPECT_EQ(ok->install_config.create_desktop_link, 1);
  const auto images = ok->carousel_images.Get();
  // Stops the test before images[1] could be read from a shorter list.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].url, "b");
  EXPECT_EQ(images[1].downloaded, 0);
}

TEST(GlobalConfigLayers, TextsFromOutsideAreMadeValidUtf8) {
  const auto c = Configured({"--app-id=a\xFF", "--sdk-product=\xC3", "--pseudo-protocol=velmora://\xFE?rid=\xFF"},
                            "{\"display_name\": \"a\xFF" "b\"}");
  // Each bad byte turns into EF BF BD, the UTF-8 form of the replacement character U+FFFD. The
  // literal is split before the b because a hex escape swallows every hex digit after it, and b is
  // one.
  EXPECT_EQ(c->install_json, "{\"display_name\": \"a\xEF\xBF\xBD" "b\"}");
  EXPECT_EQ(c->install_config.display_name, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(c->install_config.app_id, "a\xEF\xBF\xBD");
  // C3 opens a two-byte sequence whose second byte is missing, so it is replaced like a byte that
  // can't occur at all.
  EXPECT_EQ(c->sdk_product, "\xEF\xBF\xBD");
  EXPECT_EQ(c->install_config.client_pseudo_protocol, "velmora://\xEF\xBF\xBD?rid=\xEF\xBF\xBD");
  // The rid is valid as well, matching the repaired URL.
  EXPECT_EQ(c->rid, "\xEF\xBF\xBD");
}

TEST(GlobalConfigLayers, RidComesFromThePseudoProtocol) {
  // The value ends at the next ampersand.
  EXPECT_EQ(Configured({}, R"({"client_pseudo_protocol": "velmora://app/i?rid=abc&x=1"})")->rid, "abc");
  // A URL without the parameter gives an empty rid, not an error.
  EXPECT_EQ(Configured({}, R"({"client_pseudo_protocol": "velmora://app/i?x=1"})")->rid, "");
  EXPECT_EQ(Configured({"--pseudo-protocol=velmora://c?rid=r2"}, "{}")->rid, "r2");
}

TEST(GlobalConfigLayers, PseudoProtocolCutTouchesOnlyItsOwnValue) {
  // stored is the text expected after the cut: the same JSON with the URL's characters gone and
  // its quotes left, so it still parses.
  const struct {
    std::string json;
    std::string stored;
  } cases[] = {
      // A value that also occurs earlier, in a key name and in another value.
      {R"({"app_id": "p", "p": 1, "client_pseudo_protocol": "p"})", R"({"app_id": "p", "p": 1, "client_pseudo_protocol": ""})"},
      {R"({"extra_info": {"client_pseudo_protocol": "velmora://a"}, "client_pseudo_protocol": "velmora://a"})",
       R"({"extra_info": {"client_pseudo_protocol": "velmora://a"}, "client_pseudo_protocol": ""})"},
      // Written with escapes: the raw text differs from the value, nothing is cut.
      {R"({"client_pseudo_protocol": "velmora:\/\/a"})", R"({"client_pseudo_protocol": "velmora:\/\/a"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto config = Configured({}, c.json);
    EXPECT_EQ(config->install_json, c.stored);
    EXPECT_EQ(config->install_json_copy, c.stored);
    // The cut concerns the stored text alone. The parsed field keeps its URL in each case, whether
    // or not something was cut.
    EXPECT_NE(config->install_config.client_pseudo_protocol, "");
  }
}

TEST(GlobalConfigPredicates, PullupAndSdkOrigin) {
  // A reference into the global configuration: the predicates take no arguments, so the cases are
  // set there.
  InstallConfig& c = g_global_config->install_config;
  // Only a non-empty id outside the SDK's own com.velmorasdk.install names, with a pull-up type of
  // 0, is pulled up. The second row differs from the third in the type alone.
  const struct {
    const char* app_id;
    int32_t app_pullup_type;
    bool pullup;
  } cases[] = {{"com.velmorasdk.install.game", 0, false}, {"com.game", 2, false}, {"com.game", 0, true}, {"", 0, false}};
  for (const auto& k : cases) {
    c.app_id = k.app_id;
    c.app_pullup_type = k.app_pullup_type;
    EXPECT_EQ(IsNeedPullupApp(), k.pullup) << k.app_id;
  }
  c.source_trace = "VelmoraSdk";
  EXPECT_TRUE(IsFromVelmoraSdk());
  // The comparison minds the case.
  c.source_trace = "velmorasdk";
  EXPECT_FALSE(IsFromVelmoraSdk());
}

// The default folders on profiled machines.
TEST(GlobalConfigFolders, DrivesDecideTheInstallDataAndDownloadFolders) {
  constexpr uint64_t kGiB = 1ull << 30;
  // Passed only for hard disks: a drive described without it counts as solid-state.
  const nlohmann::json hdd = {{"solid_state", false}};
  auto drive = [&](const char* letter, uint64_t free_bytes, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json d = {{"letter", letter}, {"free_bytes", free_bytes}};
    // Keys in extra are added to the drive or replace those set above.
    d.update(extra);
    return d;
  };
  // Two choices are made per machine. Program files go to the solid-state drive with the most free
  // space, if it has enough: with C 40, E 120 and F 90 GiB that is E. The data goes to the fixed
  // drive with the most space of either kind, there D, a hard disk with 300 GiB.
  const struct {
    const char* name;
    nlohmann::json drives;
    char16_t install_drive;
    std::vector<char16_t> candidates;
    const char16_t* install_dir;
    const char16_t* data_dir;
  } cases[] = {
      {"only C: on a hard disk", {drive("C", 80 * kGiB, hdd)}, 0, {}, u"C:\\Program Files\\Halvorn\\Velmora",
       u"C:\\VelmoraData"},
      {"D: solid-state with 100 GiB", {drive("C", 300 * kGiB, hdd), drive("D", 100 * kGiB)}, u'D', {u'D'},
       u"D:\\Program Files\\Halvorn\\Velmora", u"C:\\VelmoraData"},
      {"D: solid-state with 20.9 GiB", {drive("C", 300 * kGiB, hdd), drive("D", 20 * kGiB + 900 * (kGiB / 1000))}, 0,
       {u'D'}, u"C:\\Program Files\\Halvorn\\Velmora", u"C:\\VelmoraData"},
      {"no fixed drive but C:",
       {drive("C", 50 * kGiB), drive("D", 900 * kGiB, {{"type", "removable"}}), drive("E", 0, {{"type", "cdrom"}})},
       u'C', {u'C'}, u"C:\\Program Files\\Halvorn\\Velmora", u"C:\\VelmoraData"},
      {"a solid-state USB drive", {drive("C", 30 * kGiB, hdd), drive("D", 500 * kGiB, {{"bus", "usb"}})}, 0, {},
       u"C:\\Program Files\\Halvorn\\Velmora", u"C:\\VelmoraData"},
      {"a FAT32 drive", {drive("C", 30 * kGiB, hdd), drive("D", 500 * kGiB, {{"file_system", "FAT32"}})}, 0, {},
       u"C:\\Program Files\\Halvorn\\Velmora", u"C:\\VelmoraData"},
      {"a drive failing the write test",
       {drive("C", 30 * kGiB), drive("D", 500 * kGiB, {{"solid_state", false}, {"read_only", true}})}, u'C', {u'C'},
       u"C:\\Program Files\\Halvorn\\Velmora", u"C:\\VelmoraData"},
      {"several solid-state drives",
       {drive("C", 40 * kGiB), drive("D", 300 * kGiB, hdd), drive("E", 120 * kGiB, {{"bus", "nvme"}}),
        drive("F", 90 * kGiB)},
       u'E', {u'C', u'E', u'F'}, u"E:\\Program Files\\Halvorn\\Velmora", u"D:\\VelmoraData"},
      {"an unopenable solid-state volume", {drive("C", 30 * kGiB, hdd), drive("D", 500 * kGiB, {{"volume_access", false}})},
       0, {}, u"D:\\Program Files\\Halvorn\\Velmora", u"D:\\VelmoraData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedMachineRoot root;
    // Written before InitDefaultPaths looks at the drives, in a root made anew for each case so
    // that no machine sees another's folders.
    std::ofstream(root.path() / "machine.json") << nlohmann::json{{"drives", c.drives}}.dump();
    GlobalConfig config({"VelmoraInstaller.exe"});
    config.InitDefaultPaths();
    // 0 means that no solid-state drive qualified. install_dir then falls to the roomiest usable
    // drive, as with the unopenable volume: D with 500 GiB against 30 on C.
    EXPECT_EQ(config.install_drive, c.install_drive);
    // Candidates are listed before their space is judged: D with 20.9 GiB appears here although it
    // was not chosen.
    EXPECT_EQ(config.candidate_drives, c.candidates);
    EXPECT_EQ(config.install_dir, c.install_dir);
    EXPECT_EQ(config.data_dir, c.data_dir);
    // The download folder is derived from the data folder, so it moves with it.
    EXPECT_EQ(config.download_directory, std::u16string(c.data_dir) + u"\\Component");
  }
}

TEST(GlobalConfigFolders, DownloadDirectoryOptionReplacesOnlyTheDownloadFolder) {
  testing_support::ScopedMachineRoot root;
  const struct {
    const char* option;
    const char16_t* download_directory;
  } cases[] = {
      {"--download-directory=D:\\dl", u"D:\\dl"},
      {"--download-directory=\\\\?\\D:\\dl", u"\\\\?\\D:\\dl"},
      // Empty or relative: the default stays.
      {"--download-directory=", u"C:\\VelmoraData\\Component"},
      {"--download-directory=dl", u"C:\\VelmoraData\\Component"},
      {"--download-directory=D:dl", u"C:\\VelmoraData\\Component"},
      {"--download-directory=\\dl", u"C:\\VelmoraData\\Component"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    GlobalConfig config({"VelmoraInstaller.exe", c.option});
    config.InitDefaultPaths();
    // Parsed after the defaults are set, so a refused option leaves a usable folder in place.
    config.ParseCmd();
    EXPECT_EQ(config.download_directory, c.download_directory);
    EXPECT_EQ(config.install_dir, u"C:\\Program Files\\Halvorn\\Velmora");
    // Moving the downloads does not move the data folder they would otherwise lie in.
    EXPECT_EQ(config.data_dir, u"C:\\VelmoraData");
  }
}

}  // namespace
