// Hand-over to the store client: the pseudo-protocol URLs built from the install
// configuration, delivered over IPC to a running store client or on its command line.
#include "src/tool/launch_market.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "foundation/command_line.h"
#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/process_finder.h"
#include "foundation/shell_execute.h"
#include "foundation/url_query.h"
#include "ipc/ipc_manager.h"
#include "platform/hex_text.h"
#include "platform/win_path.h"
#include "src/global_config.h"

namespace {

constexpr std::u16string_view kStoreExe = u"VelmoraStore.exe";

// The value at key of the install JSON as compact JSON text (UTF-8 kept), or empty.
std::string InstallJsonValue(const char* key) {
  const std::string& text = g_global_config->install_json;
  if (text.empty()) return {};
  try {
    const nlohmann::json root = nlohmann::json::parse(text);
    if (!root.is_object()) return {};
    const auto it = root.find(key);
    if (it == root.end()) return {};
    // dump() gives JSON text, not the bare value: a string comes back with its quotes, and a null
    // as the four letters "null".
    return it->dump();
  } catch (const nlohmann::json::exception& e) {
    VLOG("json parse fail, message: {}", e.what());
    return {};
  }
}

// The URL as IPC message 10003 to the store client, on the global channel.
bool SendPseudoProtocolToStore(const std::string& url) {
  auto packet = std::make_shared<ipc::IpcPacket>(ipc::IpcManager::GetInstance().client_type, ipc::ClientType::AppStore,
                                                 ipc::kPseudoProtocolMessage, nlohmann::json{{"content", url}},
                                                 /*handle_self_ipc=*/true);
  return ipc::SendPacket(packet, true);
}

}  // namespace

std::string GetExtraInfo() { return InstallJsonValue("extra_info"); }

std::string GetReportInfo() { return InstallJsonValue("report_info"); }

std::string GetApkChannel() {
  const std::string extra = GetExtraInfo();
  if (extra.empty()) return {};
  try {
    // GetExtraInfo returns JSON text, so it is parsed a second time here. An extra_info of null
    // arrives as "null", is no object and gives an empty channel.
    const nlohmann::json info = nlohmann::json::parse(extra);
    if (!info.is_object()) return {};
    const auto it = info.find("apk_channel");
    if (it == info.end()) return {};
    // A value that is not a string throws here and ends as an empty channel through the handler
    // below.
    return it->get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    VLOG("json parse fail, message: {}", e.what());
    return {};
  }
}

std::string EscapeQueryValue(std::string_view value) {
  return platform::PercentEncode(value, [](unsigned char byte) {
    // The predicate returns true for bytes to keep. "a b&c" becomes "a%20b%26c", while bytes from
    // 0x80 up, as in UTF-8 text, pass unchanged. Escaping "%" itself lets an already encoded value
    // survive one decoding.
    const bool breaks = byte <= 0x20 || byte == 0x7F || byte == '&' || byte == '#' || byte == '%' || byte == '+' ||
                        byte == '=' || byte == '?' || byte == '"' || byte == '\'';
    return !breaks;
  });
}

std::string MakeInstallAndNoticeDownloaderUrl() {
  const InstallConfig& c = g_global_config->install_config;
  return fmt::format(
      "velmora://app/installAndNoticeDownloader?velmora_downloader_channel_id={}&pkgname={}&game_type={}"
      "&apk_channel={}&silent=1&client_type={}",
      c.channel_id, EscapeQueryValue(c.app_id), c.app_type, EscapeQueryValue(GetApkChannel()), c.client_type);
}

std::string MakeCallAppAutoAdaptiveEnvUrl() {
  const InstallConfig& c = g_global_config->install_config;
  // Either setting is enough: pullup_type 0 with install_priority 1 still gives silent=1.
  const int silent = (c.pullup_type == 2 || c.install_priority == 1) ? 1 : 0;
  const int app_pullup = c.app_pullup_type == 2 ? 1 : 0;
  return fmt::format(
      "velmora://app/callAppAutoAdaptiveEnv?velmora_downloader_channel_id={}&pkgname={}&game_type={}"
      "&extra_info={}&report_info={}&silent={}&app_pullup_type={}&client_type={}",
      c.channel_id, EscapeQueryValue(c.app_id), c.app_type, UrlEncode(GetExtraInfo()), UrlEncode(GetReportInfo()),
      silent, app_pullup, c.client_type);
}

std::string MakeWindowActiveUrl() {
  const InstallConfig& c = g_global_config->install_config;
  // Unlike in MakeCallAppAutoAdaptiveEnvUrl, install_priority has no say here.
  const int silent = c.pullup_type == 2 ? 1 : 0;
  return fmt::format(
      "velmora://client/windowActive?velmora_downloader_channel_id={}&report_info={}&silent={}&client_type={}",
      c.channel_id, UrlEncode(GetReportInfo()), silent, c.client_type);
}

std::u16string MakeStoreCommandLine(const std::string& url) {
  std::map<std::string, std::string> options{{"from", "1002"}, {"pseudo-protocol", url}};
  // This switch is wider than the URL's own silent value: with pullup_type 0 the command line
  // carries --silent, while MakeWindowActiveUrl writes silent=0.
  if (g_global_config->install_config.pullup_type != 1) options.emplace("silent", "");
  return BuildCommandLine(options);
}

bool LaunchInstallAndNoticeDownloader() { return LaunchMarketEx(MakeInstallAndNoticeDownloaderUrl()); }

bool LaunchCallAppAutoAdaptiveEnv(std::string& url) {
  // The URL is stored before delivery, so the caller has it for its report even when the launch
  // fails.
  url = MakeCallAppAutoAdaptiveEnvUrl();
  return LaunchMarketEx(url);
}

bool LaunchWindowActive(std::string& url) {
  url = MakeWindowActiveUrl();
  return LaunchMarketEx(url);
}

bool LaunchMarketEx(const std::string& url) {
  if (FindProcessIdByName(kStoreExe) != 0) {
    // A failed send does not end the attempt: control falls through to starting the program, as if
    // no store process had been found.
    if (SendPseudoProtocolToStore(url)) return true;
    VLOG("ipc pseudo protocol fail, protocol_string: {}", url);
  }
  const std::u16string program =
      platform::JoinWindowsPath(PathManager::Instance().GetKindAppFolder(ProductKind::Velmora), kStoreExe);
  const uint32_t error = RunShellExecute(program, MakeStoreCommandLine(url), false, u"", kSwShowNormal);
  if (error != 0) {
    VLOG("execute store fail, error_code: {}, protocol_string: {}", error, url);
    return false;
  }
  return true;
}
