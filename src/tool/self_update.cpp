// The installer's self-update: the downloader-policy request, the download of the newer
// installer and its hand-over once its signature is checked.
#include "src/tool/self_update.h"

#include <chrono>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "foundation/command_line.h"
#include "foundation/logger.h"
#include "foundation/text_convert.h"
#include "platform/command_line_split.h"
#include "platform/file_system.h"
#include "platform/held_file.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "src/common/env_info.h"
#include "src/common/http_request.h"
#include "src/global_config.h"
#include "foundation/code_signature.h"

// Asks the update service for a newer installer, downloads it and starts it. The steps are
// IsNeedSelfUpdate, Update and StartUpdatedInstaller, in that order, and they hand on their
// results through these two globals: the first step stores the URL the second downloads from, the
// second stores the path the third opens. The globals carry no lock, so the steps must not
// overlap. Both network steps try libcurl first and WinHTTP second. A step that fails returns
// false and leaves the next move to its caller.
std::string g_self_update_url;
std::u16string g_updated_installer_path;

namespace {

constexpr const char* kPolicyPath = "/velmora_pc/velmora_get_downloader_policy";

nlohmann::json EnvInfoJson() {
  nlohmann::json j;
  to_json(j, GetEnvInfo());
  return j;
}

}  // namespace

void from_json(const nlohmann::json& j, DownloaderPolicy& policy) {
  // at() throws on a missing key and get() on a wrong type; IsNeedSelfUpdate catches both as a
  // JSON exception.
  policy.need_update = j.at("need_update").get<int32_t>();
  policy.policy_id = j.at("policy_id").get<int32_t>();
  policy.supply_id = j.at("supply_id").get<int32_t>();
  policy.download_url = j.at("download_url").get<std::string>();
}

std::string MakeDownloaderPolicyRequest() {
  const nlohmann::json request{{"env_info", EnvInfoJson()},
                               {"report_data", g_global_config->install_json_copy},
                               {"version", g_global_config->install_config.version}};
  // The replace handler turns invalid UTF-8 into the replacement character. By default dump()
  // would throw, and IsNeedSelfUpdate calls this outside its try block.
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool IsNeedSelfUpdate() {
  const std::string url = SelectApiUrl(ApiUrl(kPolicyPath), TestApiUrl(kPolicyPath));
  const std::string body = MakeDownloaderPolicyRequest();
  HttpResponse response = CurlPost(url, body);
  if (!response.PostSucceeded()) {
    // The second reply overwrites the first, so the log line below shows WinHTTP's codes, not
    // libcurl's.
    response = WinHttpPost(url, body, "");
    if (!response.PostSucceeded()) {
      VLOG("http request fail, error_code: {}, http_code: {}", response.error_code, response.http_code);
      return false;
    }
  }
  try {
    const nlohmann::json reply = nlohmann::json::parse(response.body);
    if (reply.at("msg").get<std::string>() != "SUCCESS") return false;
    // The whole object is read before the global is set, so a reply with a missing key leaves the
    // earlier URL in place.
    const auto policy = reply.at("data").get<DownloaderPolicy>();
    g_self_update_url = policy.download_url;
    return policy.need_update == 1;
  } catch (const nlohmann::json::exception& e) {
    VLOG("json parse fail, message: {}", e.what());
    return false;
  }
}

std::u16string SelfUpdateFolder() {
  const std::u16string folder = platform::JoinWindowsPath(platform::TempPath(), u"velmora_self_update");
  const auto host = platform::ToHostPath(folder);
  if (!host) return {};
  // The folder has to be private before anything is downloaded into it; on failure the empty
  // result makes Update stop.
  if (const uint32_t error = platform::MakePrivateFolder(*host); error != 0) {
    VLOG("self update folder not private, error_code: {}, folder: {}", error, WideToUtf8(folder));
    return {};
  }
  return folder;
}

bool Update() {
  const std::u16string folder = SelfUpdateFolder();
  if (folder.empty()) return false;
  // Nanoseconds divided by 100 are ticks of 100 ns, and their last four digits go into the file
  // name: 17000000001234567 gives "velmora_installer_4567.exe".
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count() / 100;
  g_updated_installer_path =
      platform::JoinWindowsPath(folder, Utf8ToWide(fmt::format("velmora_installer_{}.exe", ticks % 10000)));
  // Only 10000 names exist, so one can come up again; a file left from an earlier run is removed
  // before the download.
  platform::DeleteFile(g_updated_installer_path);
  HttpResponse response = CurlDownload(g_self_update_url, g_updated_installer_path);
  if (!response.Succeeded()) {
    response = WinHttpDownload(g_self_update_url, g_updated_installer_path, nullptr);
    if (!response.Succeeded()) {
      VLOG("http download fail, error_code: {}, http_code: {}", response.error_code, response.http_code);
      return false;
    }
  }
  return true;
}

bool StartUpdatedInstaller() {
  const std::string file = WideToUtf8(g_updated_installer_path);
  const auto host = platform::ToHostPath(g_updated_installer_path);
  // Stays 0 when the path cannot be converted, since Open is then not called; the log shows error
  // 0 in that case.
  uint32_t error = 0;
  std::optional<platform::HeldFile> held;
  if (host) held = platform::HeldFile::Open(*host, &error);
  if (!held) {
    VLOG("self update refused, open fail, error_code: {}, file: {}", error, file);
    return false;
  }
  // From here on the open file is what is checked and what starts: a file put under the same
  // name afterwards is never run.
  if (!held->MakePrivateProgram()) {
    VLOG("self update refused, file writable by others, file: {}", file);
    return false;
  }
  const SignatureCheck check = VerifyProgramSignature(*held, TrustedSignerPems());
  // Only kTrusted goes on; every other result of the check is logged and refused.
  if (check != SignatureCheck::kTrusted) {
    VLOG("self update refused, signature check: {}, file: {}", SignatureCheckText(check), file);
    return false;
  }
  // Spawn takes a list of arguments, so the command line is built as one text by the usual builder
  // and then split again.
  std::vector<std::string> arguments;
  for (const std::u16string& argument :
       platform::SplitCommandLineArguments(BuildCommandLine({{"disable-self-update", "1"}})))
    arguments.push_back(WideToUtf8(argument));
  const platform::SpawnResult started = held->Spawn(arguments);
  if (started.error != 0) {
    VLOG("start updated installer fail, error_code: {}, file: {}", started.error, file);
    return false;
  }
  return true;
}
