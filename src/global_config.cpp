// The configuration layers in their order of application, and the first-install record.
#include "src/global_config.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "foundation/drive_detection.h"
#include "foundation/drive_map.h"
#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "foundation/url_query.h"
#include "platform/module_path.h"
#include "platform/never_destroyed.h"
#include "platform/process_command_line.h"
#include "platform/win_path.h"
#include "report_events/installer_report_events.h"

// Builds the process's one configuration during static initialisation and lets Init fill it in
// layers, where a later layer overrides an earlier one. The constructor only parses the arguments.
// Init then turns the install JSON into install_config, derives folders from the drives of this
// machine, lays the given options over both and takes rid from the resulting URL. The free
// functions at the end read the result through this pointer, so what they return before Init
// reflects built-in defaults. ReadInstallerRunFacts also gathers the outcome that other threads
// store while the run goes on.
GlobalConfig* g_global_config = &GlobalConfig::Instance();

namespace {

// The options in their order of declaration.
enum class OptionType { kInt32, kUint64, kText };
// The type in a row must agree with the type the option is later read with through value_of. All
// are read in ParseCmd except "from-source", which InitInstallConfig needs earlier.
constexpr std::pair<const char*, OptionType> kOptions[] = {
    {"force-channel", OptionType::kUint64},   {"mode", OptionType::kInt32},
    {"pullup-type", OptionType::kInt32},      {"show-install-tips", OptionType::kInt32},
    {"disable-self-update", OptionType::kInt32}, {"full-install", OptionType::kInt32},
    {"auto-start-market", OptionType::kInt32}, {"client-type", OptionType::kInt32},
    {"create-desktop-link", OptionType::kInt32}, {"create-start-menu-link", OptionType::kInt32},
    {"show-tray-icon", OptionType::kInt32},   {"engine-type", OptionType::kInt32},
    {"install-action", OptionType::kInt32},   {"install-ui", OptionType::kInt32},
    {"app-install-mode", OptionType::kInt32}, {"auto-authorize", OptionType::kInt32},
    {"app-id", OptionType::kText},            {"from-source", OptionType::kText},
    {"download-directory", OptionType::kText}, {"pseudo-protocol", OptionType::kText},
    {"sdk-product", OptionType::kText},
};

// Compared strictly with the second value ScanDisks returns: a solid-state drive reporting 20 is
// passed over, one reporting 21 is taken.
constexpr uint64_t kGiB20 = 20;

// Texts from outside (command line, stamp) become valid UTF-8 where they enter: each byte
// sequence that is not UTF-8 turns into U+FFFD, so no later writer of JSON or UTF-16 fails on them.
std::string AsValidUtf8(std::string_view text) { return WideToUtf8(Utf8ToWide(text)); }

}  // namespace

GlobalConfig& GlobalConfig::Instance() {
  // A function-local static is built once even under concurrent first calls, and at first use, so
  // a static initialiser in another file may call Instance() before g_global_config is set.
  static platform::NeverDestroyed<GlobalConfig> config(platform::ProcessArguments());
  return *config;
}

GlobalConfig::GlobalConfig(const std::vector<std::string>& args) {
  for (const auto& [name, type] : kOptions) {
    switch (type) {
      case OptionType::kInt32: cmd_parser.add_option<int32_t>(name, "", 0); break;
      case OptionType::kUint64: cmd_parser.add_option<uint64_t>(name, "", 0); break;
      case OptionType::kText: cmd_parser.add_option<std::string>(name, "", ""); break;
    }
  }
  // These pointers refer into the strings of args, which therefore have to stay unchanged until
  // parse_args returns.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  if (argv.empty()) argv.push_back("VelmoraInstaller.exe");
  // Every option is declared required, so the result reports failure whenever one is missing;
  // only whether each was given, and its value, count.
  (void)cmd_parser.parse_args(static_cast<int>(argv.size()), argv.data());
}

// The order matters. InitInstallConfig assigns install_config whole and would wipe options applied
// before it, InitDefaultPaths would overwrite a given "download-directory", and the rid must come
// from the URL that "pseudo-protocol" may have replaced.
void GlobalConfig::Init() {
  InitInstallConfig();
  InitDefaultPaths();
  ParseCmd();
  ParsePseudoProtocol();
  VLOG("install version: {}", install_config.version);
}

void GlobalConfig::WriteFirstInstallRecord() {
  const uint64_t channel_id = install_config.channel_id;
  // The line keeps the name of the start-up step it belongs to.
  LogCall{"set channel id: {}", platform::CurrentThreadId(), LogSite::Here("Init")}(channel_id);
  const std::u16string key = PathManager::Instance().GetRegistryKey(ProductKind::Other);
  // The registry value is a QWORD but carries only the low 32 bits of the channel: 0x100000005 is
  // stored as 5.
  RegWriteQword(RegRoot::kLocalMachine, key, u"ChannelId", channel_id & 0xFFFF'FFFFull);
  RegWriteString(RegRoot::kLocalMachine, key, u"InstallSource", Utf8ToWide(install_json));
}

void GlobalConfig::ReadInstallConfig() {
  const auto program = platform::OwnExecutablePath();
  std::string text;
  // An unknown program path is treated as kNoSize, so both failures share the branch below, which
  // leaves install_json as it was.
  const InstallJsonRead result = program ? ReadInstallJsonBlock(*program, text) : InstallJsonRead::kNoSize;
  if (result != InstallJsonRead::kOk) {
    VLOG("{}", InstallJsonReadMessage(result));
    return;
  }
  install_json = AsValidUtf8(text);
  install_json_copy = install_json;
}

void GlobalConfig::InitInstallConfig() {
  // A given "from-source" replaces the stamp entirely; the block in the program is then not read
  // at all.
  if (cmd_parser.is_given("from-source")) {
    install_json = AsValidUtf8(cmd_parser.value_of<std::string>("from-source"));
    install_json_copy = install_json;
  } else {
    ReadInstallConfig();
  }
  try {
    VLOG("install source: {}", install_json);
    // Parsed into a local first: if the text is empty or malformed, or a field has the wrong type,
    // the exception leaves install_config with its previous values and start-up goes on.
    InstallConfig parsed;
    from_json(nlohmann::json::parse(install_json), parsed);
    install_config = parsed;
    std::vector<CarouselImage> images;
    for (const std::string& url : install_config.carousel_image_url) images.push_back(CarouselImage{0, url, u""});
    carousel_images = std::move(images);
  } catch (const nlohmann::json::exception& e) {
    VLOG("parse install json failed: {} raw: {}", e.what(), install_json);
  }
  // Outside the try, so it also runs on text that did not parse. Only the text loses the URL;
  // install_config keeps it for ParsePseudoProtocol. The registry record and the report data are
  // taken from the shortened text.
  const std::string cut =
      CutTopLevelStringValue(install_json, "client_pseudo_protocol", install_config.client_pseudo_protocol);
  if (cut != install_json) {
    install_json = cut;
    install_json_copy = install_json;
  }
}

void GlobalConfig::InitDefaultPaths() {
  DriveMap drives;
  const auto solid_state = drives.ScanDisks(true);
  candidate_drives.clear();
  for (char16_t letter : drives.candidate_letters())
    if (!IsUsbDrive(letter) && IsNtfsOrRefs(letter)) candidate_drives.push_back(letter);
  // Two letters are chosen separately: data and downloads go to the largest fixed drive, the
  // program to a solid-state drive if one is big enough. With a solid-state C: reporting 100 and a
  // larger D:, install_dir lies on C: and download_directory becomes D:\VelmoraData\Component.
  // Without such a drive install_drive stays 0 and everything goes to the largest.
  const char16_t largest = FindLargestFixedDrive().letter;
  char16_t install_letter = largest;
  if (solid_state && solid_state->second > kGiB20) {
    install_drive = solid_state->first;
    install_letter = solid_state->first;
  }
  install_dir = std::u16string(1, install_letter) + u":\\Program Files\\Halvorn\\Velmora";
  data_dir = std::u16string(1, largest) + u":\\VelmoraData";
  download_directory = data_dir + u"\\Component";
}

void GlobalConfig::ParseCmd() {
  // Every assignment below is guarded by this test, because an option that was not given has to
  // leave the value from the JSON or the defaults in place.
  auto given = [this](const char* name) { return cmd_parser.is_given(name); };
  auto int_of = [this](const char* name) { return cmd_parser.value_of<int32_t>(name); };
  auto text_of = [this](const char* name) { return AsValidUtf8(cmd_parser.value_of<std::string>(name)); };
  InstallConfig& c = install_config;
  if (given("force-channel")) {
    const uint64_t origin = c.channel_id;
    c.channel_id = cmd_parser.value_of<uint64_t>("force-channel");
    VLOG("[ForceChannel][Origin]:{} [Force]: {}", origin, c.channel_id);
  }
  if (given("pullup-type")) c.pullup_type = int_of("pullup-type");
  if (given("mode")) c.install_mode = int_of("mode");
  // Being given is not the same as being on: 0 switches the flag off explicitly, and any other
  // number, negative ones included, switches it on.
  if (given("show-install-tips")) show_install_tips = int_of("show-install-tips") != 0;
  if (given("disable-self-update")) disable_self_update = int_of("disable-self-update") != 0;
  if (given("full-install")) full_install = int_of("full-install") != 0;
  if (given("auto-start-market")) c.auto_start_market = int_of("auto-start-market");
  if (given("client-type")) c.client_type = int_of("client-type");
  if (given("create-desktop-link")) c.create_desktop_link = int_of("create-desktop-link");
  if (given("create-start-menu-link")) c.create_start_menu_link = int_of("create-start-menu-link");
  if (given("show-tray-icon")) c.show_tray_icon = int_of("show-tray-icon");
  if (given("app-id")) c.app_id = text_of("app-id");
  // Feeds install_priority, not install_mode; the latter comes from "mode" above.
  if (given("app-install-mode")) c.install_priority = int_of("app-install-mode");
  if (given("pseudo-protocol")) c.client_pseudo_protocol = text_of("pseudo-protocol");
  if (given("auto-authorize")) c.auto_authorize = int_of("auto-authorize");
  if (given("download-directory")) {
    // A relative folder would depend on the folder the installer was started in.
    const std::u16string folder = Utf8ToWide(text_of("download-directory"));
    if (platform::IsDriveAbsolutePath(folder)) {
      download_directory = folder;
    } else {
      VLOG("download directory \"{}\" is not an absolute path, kept {}", WideToUtf8(folder),
           WideToUtf8(download_directory));
    }
  }
  if (given("engine-type")) engine_type = int_of("engine-type");
  if (given("install-action")) install_action = int_of("install-action");
  if (given("install-ui")) install_ui = int_of("install-ui");
  if (given("sdk-product")) sdk_product = text_of("sdk-product");
  VLOG("[PullupType]: {} [InstallMode]: {}", c.pullup_type, c.install_mode);
}

void GlobalConfig::ParsePseudoProtocol() {
  if (install_config.client_pseudo_protocol.empty()) return;
  const ParsedUrl url = ParseUrlQuery(install_config.client_pseudo_protocol);
  const auto it = url.params.find("rid");
  // A URL without the parameter clears rid, while an empty URL returned earlier and left it alone.
  // A query holding rid=42 gives "42".
  rid = it == url.params.end() ? "" : it->second;
}

bool IsProductInstalled() {
  // Evaluated at the first call and then fixed, so that call must come before the installation
  // changes the machine if the answer is to describe the state before it.
  static const bool installed = PathManager::Instance().IsInstalled();
  return installed;
}

bool IsNeedPullupApp() {
  const InstallConfig& c = g_global_config->install_config;
  const std::string sdk_prefix = "com.velmorasdk.install.";
  // The compare is a prefix test: an app_id shorter than the prefix simply differs from it and
  // counts as an ordinary app. "com.velmorasdk.install.x" yields false, as do an empty id and a
  // pull-up type of 2.
  return !c.app_id.empty() && c.app_id.compare(0, sdk_prefix.size(), sdk_prefix) != 0 && c.app_pullup_type != 2;
}

bool IsFromVelmoraSdk() { return g_global_config->install_config.source_trace == "VelmoraSdk"; }

// The atomics and guarded values are read one after another, not under a common lock, so the facts
// may mix moments: an exit code stored during the call can appear beside an older error message.
InstallerRunFacts ReadInstallerRunFacts() {
  const GlobalConfig& g = *g_global_config;
  const InstallConfig& c = g.install_config;
  InstallerRunFacts f;
  f.app_id = c.app_id;
  f.app_type = static_cast<uint32_t>(c.app_type);
  f.channel_id = c.channel_id;
  f.build_id = c.build_id;
  f.installer_version = c.version;
  f.install_json = g.install_json_copy;
  f.product_installed = IsProductInstalled();
  f.exp_id = g.exp_id.Get();
  f.sdk_product = g.sdk_product;
  f.engine_type = static_cast<uint32_t>(g.engine_type);
  f.authorize_option = g.authorize_option.load();
  f.create_start_menu_link = c.create_start_menu_link != 0;
  f.create_desktop_link = c.create_desktop_link != 0;
  f.auto_start_market = c.auto_start_market != 0;
  f.sdk_window = g.install_ui == 1;
  f.current_component = g.current_component.Get();
  f.exit_code = g.exit_code.load();
  f.detail_codes = {g.detail_code_0.load(), g.detail_code_1.load(), g.detail_code_2.load(), g.detail_code_3.load()};
  f.error_messages = {g.error_message.Get(), g.error_message_1.Get(), g.error_message_2.Get()};
  f.install_duration_ticks = g.install_duration.load();
  return f;
}
