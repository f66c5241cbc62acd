// The feedback link, the feedback form's URL and the clipboard note.
#include "src/tool/feedback_actions.h"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "diagnosis/diagnosis_run.h"
#include "foundation/clipboard_guard.h"
#include "foundation/deployment_settings.h"
#include "foundation/logger.h"
#include "foundation/path_manager.h"
#include "foundation/shell_execute.h"
#include "foundation/system_detection.h"
#include "foundation/text_convert.h"
#include "foundation/url_query.h"
#include "platform/ascii_case.h"
#include "platform/display_devices.h"
#include "platform/memory_status.h"
#include "platform/win32_error.h"
#include "src/common/data/feedback_config_fetcher.h"
#include "src/common/http_request.h"
#include "src/global_config.h"
#include "src/report/pharil_client.h"

namespace {

// Reaches support in two ways: it opens a given link that has passed a scheme and host check, or
// it builds the feedback form's URL from machine facts and opens that. Both end in OpenUrl. When a
// diagnosis is asked for, the path that StartDiagnosis returns goes into the clipboard note and,
// for the form, also into the URL's custom field. The error codes are read from g_global_config at
// the moment of the call, so the configuration must exist by then.
constexpr const char* kProductTag = "velmora-install";
constexpr const char* kProductId = "100200";
// Settings of the support site and its image host, with never-resolving built-in hosts.
constexpr std::string_view kSupportHost = "support_host";
constexpr std::string_view kSupportImageHost = "support_image_host";

std::string Setting(std::string_view key, const char* fallback) {
  return deployment::Find(key).value_or(fallback);
}

void OpenUrl(const std::string& url) {
  RunShellExecute(Utf8ToWide(url), u"", false, u"", kSwShowNormal);
}

// "http://host[:port]/..." -> "HOST[:PORT]", in one case for comparing.
std::string HostOf(std::string_view url) {
  const size_t start = url.find("://");
  // A text without "://" yields an empty host. MayOpenFeedbackLink tests for that, because two
  // empty hosts would otherwise compare equal.
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  // The host ends at the first slash, question mark or hash, or at the end of the text. A port
  // stays in, so "HOST:80" and "HOST" count as different hosts.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string host(rest);
  for (char& c : host) c = platform::AsciiUpper(c);
  return host;
}

bool MayOpenFeedbackLink(const std::string& url) {
  if (!IsWebLink(url)) return false;
  // The substr from position 0 is valid for a shorter text too; it then just fails to match.
  if (platform::EqualsIgnoringAsciiCase(url.substr(0, 8), "https://")) return true;
  // Plain http only where the built-in group link itself is http, and only to its host.
  const std::string built_in = ZVGroupCfg().zv_group_link;
  return platform::EqualsIgnoringAsciiCase(built_in.substr(0, 7), "http://") && !HostOf(url).empty() &&
         HostOf(url) == HostOf(built_in);
}

std::string DisplayAdapterNames() {
  // The set drops repeated names, since one adapter can be listed under several device indexes,
  // and it fixes the order: the joined text is sorted by name, not by index.
  std::set<std::string> names;
  for (uint32_t i = 0;; ++i) {
    const auto device = platform::EnumDisplayDevices(i);
    if (!device) break;
    names.insert(WideToUtf8(device->device_string));
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
  return joined;
}

std::string OrNull(const std::string& text) { return text.empty() ? "null" : text; }

}  // namespace

std::string MakeErrorCodeText() {
  const GlobalConfig& c = *g_global_config;
  // Each code is loaded on its own, so the text is not one common snapshot if another thread is
  // storing codes meanwhile.
  return fmt::format("code-{}-d0-{}-d1-{}-d2-{}-d3-{}", c.exit_code.load(), c.detail_code_0.load(),
                     c.detail_code_1.load(), c.detail_code_2.load(), c.detail_code_3.load());
}

void CopyDiagnosisInfo(const std::string& remote_path, const std::string& error_text) {
  const std::string note = fmt::format("Diagnosis Path: {}\nChannel Id: {}\n{}", remote_path,
                                       static_cast<uint32_t>(PathManager::Instance().GetChannelId()), error_text);
  try {
    ClipboardGuard guard;
    using base::clipboard::ClipboardException;
    if (!platform::OpenClipboard())
      throw ClipboardException("OpenClipboard fail", static_cast<int32_t>(platform::GetLastError()));
    // The guard is told of each thing as soon as it is acquired, so that a throw further down
    // leaves it knowing what there is to release.
    guard.opened = true;
    // Emptying comes after opening and before SetClipboardData: it drops the previous content and
    // makes this process's side the clipboard's owner.
    platform::EmptyClipboard();
    // One byte more than the note, for the terminating zero that CF_TEXT requires; copy() below
    // does not write one.
    const size_t size = static_cast<uint32_t>(note.size() + 1);
    guard.memory = platform::GlobalAlloc(size);
    if (!guard.memory) throw ClipboardException("GlobalAlloc fail", static_cast<int32_t>(platform::GetLastError()));
    char* bytes = static_cast<char*>(platform::GlobalLock(guard.memory));
    if (!bytes) throw ClipboardException("GlobalLock fail", static_cast<int32_t>(platform::GetLastError()));
    note.copy(bytes, size - 1);
    bytes[size - 1] = '\0';
    // GlobalUnlock returns zero both on failure and when the last lock is released. Only the last
    // error tells them apart, so it is cleared first, or an older error would be taken for a
    // failure here.
    platform::SetLastError(0);
    if (!platform::GlobalUnlock(guard.memory) && platform::GetLastError() != 0)
      throw ClipboardException("GlobalUnlock fail", static_cast<int32_t>(platform::GetLastError()));
    if (!platform::SetClipboardData(platform::kClipboardText, guard.memory))
      throw ClipboardException("SetClipboardData fail", static_cast<int32_t>(platform::GetLastError()));
    guard.memory = nullptr;  // the clipboard's now
  } catch (const base::clipboard::ClipboardException&) {
    // The note is not placed; the user can still describe the problem.
  }
}

std::string BuildFeedbackUrl(const std::string& device_id, const std::string& product_tag, const std::string& custom,
                             const std::string& extra, const std::string& install_version) {
  // Takes the last four bytes of the device id: with 8 bytes, substr starts at 8 - 4 = 4. The min
  // keeps the subtraction from wrapping below zero, so a 3-byte id is used whole.
  const std::string nickname = "隐士" + device_id.substr(device_id.size() - std::min<size_t>(4, device_id.size()));
  const std::string avatar = "\"https://" + Setting(kSupportImageHost, "img.support.velmora.invalid") +
                             "/static/desktop/img/products/def-product-logo.png\"";
  std::string brand;
  GetCpuInfo(brand);
  // c_str() ends the brand at its first zero byte, so padding after the name does not reach the
  // URL. The shift by 30 turns bytes into whole GiB, rounded down: 17179869184 gives 16, one byte
  // less gives 15.
  const std::string client_info = fmt::format("{}|{}|{}", brand.c_str(), DisplayAdapterNames(),
                                              platform::TotalPhysicalMemoryBytes() >> 30);
  PathManager& paths = PathManager::Instance();
  const std::string client_version =
      !install_version.empty() ? install_version
                               : fmt::format("{}|{}|{}", WideToUtf8(paths.GetProductVersion()),
                                             WideToUtf8(paths.GetVersion(ProductKind::Velmora)), "Halvorn");
  // Six fields told apart by position, so an empty one is written as "null" instead of vanishing.
  // Tag "velmora-install", custom "code-1" and no extra give
  // "velmora-install|code-1|null|null|null|0".
  const std::string custom_info =
      fmt::format("{}|{}|{}|null|null|0", OrNull(product_tag), OrNull(custom), OrNull(extra));
  // Values are encoded only here, after they are put together, so their own "|", quotes and
  // slashes cannot break the query. Encoding a part earlier would encode it twice.
  return fmt::format("https://{}/product/{}?nickname={}&avatar={}&openid={}&clientInfo={}&clientVersion={}"
                     "&osVersion={}&customInfo={}",
                     Setting(kSupportHost, "support.velmora.invalid"), kProductId, UrlEncode(nickname),
                     UrlEncode(avatar), UrlEncode(device_id), UrlEncode(client_info), UrlEncode(client_version),
                     UrlEncode("windows|" + GetOsVersionText()), UrlEncode(custom_info));
}

void OpenFeedbackLink(const std::string& url, bool with_diagnosis) {
  if (MayOpenFeedbackLink(url))
    OpenUrl(url);
  else
    VLOG("feedback link refused, not https nor the group's own http host: {}", url);
  if (with_diagnosis) CopyDiagnosisInfo(StartDiagnosis(), MakeErrorCodeText());
}

void OpenFeedbackPage(bool with_diagnosis) {
  std::string custom;
  if (with_diagnosis) {
    // The path is kept because the note and the form must name the same package; a second
    // StartDiagnosis call would be a new start.
    custom = StartDiagnosis();
    CopyDiagnosisInfo(custom, MakeErrorCodeText());
  } else {
    custom = MakeErrorCodeText();
  }
  OpenUrl(BuildFeedbackUrl(PharilClient::PharilDeviceId(), kProductTag, custom, "",
                           g_global_config->install_config.version));
}

DiagnosisUploadReply UploadDiagnosisPackage(const std::string& api_path, const std::u16string& file) {
  const HttpResponse response = CurlUploadFile(SelectApiUrl(ApiUrl(api_path), TestApiUrl(api_path)), file);
  // Both codes go back unjudged; whether the upload succeeded is for the receiver of the reply to
  // decide.
  return {response.http_code, response.error_code};
}
