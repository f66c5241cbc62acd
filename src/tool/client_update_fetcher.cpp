// Asking the update service for the component list, with retries and the WinHTTP fallback.
#include "src/tool/client_update_fetcher.h"

#include <chrono>
#include <thread>

#include "foundation/logger.h"
#include "src/common/http_request.h"
#include "src/global_config.h"
#include "src/report/pharil_client.h"

namespace {

constexpr const char* kUpdatePath = "/v3/velmora_client_update";
// Each failed try is followed by a two-second pause, so a full round of failures spends 30 seconds
// in pauses alone.
constexpr int kCurlTries = 15;

}  // namespace

// The JSON library finds this function by argument type when the request is converted below; the
// keys are the field names sent to the service.
void to_json(nlohmann::json& j, const ClientUpdateRequest& r) {
  j = nlohmann::json{{"guid", r.guid},
                     {"scene", r.scene},
                     {"supply_channel", r.supply_channel},
                     {"oem_type", r.oem_type},
                     {"env_info", r.env_info}};
}

// Each return without a value sets exit_code first, so the caller can end the run with it. A
// returned list holds at least one component.
std::optional<data::ClientUpdateInfo> RequestClientUpdateInfo() {
  ClientUpdateRequest request;
  request.guid = PharilClient::PharilDeviceId();
  // Keeps the low 32 bits of the channel id: 0x100000005 is sent as 5.
  request.supply_channel = static_cast<uint32_t>(g_global_config->install_config.channel_id & 0xFFFFFFFFu);
  request.env_info = GetEnvInfo();
  std::string body;
  try {
    // dump throws when a string is not valid UTF-8.
    body = nlohmann::json(request).dump();
  } catch (const nlohmann::json::exception& e) {
    VLOG("post data json dump fail, message: {}", e.what());
    g_global_config->exit_code = kExitRequestNotSerialisable;
    return std::nullopt;
  }

  const std::string url = SelectApiUrl(ApiUrl(kUpdatePath), TestApiUrl(kUpdatePath));
  HttpResponse response;
  for (int attempt = 0; attempt < kCurlTries; ++attempt) {
    response = CurlPost(url, body);
    VLOG("retry update api, http code: {} error code: {}", response.http_code, response.error_code);
    // Leaves before the pause, so a success costs no extra wait.
    if (response.PostSucceeded()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  }
  if (!response.PostSucceeded()) {
    // The curl failure is recorded before the fallback runs. If WinHTTP fails too, details 0 and 1
    // hold the curl codes and 2 and 3 the WinHTTP codes; if it succeeds, what was set here is
    // cleared again.
    g_global_config->exit_code = kExitUpdateRequestFailed;
    g_global_config->detail_code_0 = response.http_code;
    g_global_config->detail_code_1 = response.error_code;
    VLOG("curl post error, httpcode {}, errorcode {}", response.http_code, response.error_code);
    response = WinHttpPost(url, body, "");
    if (!response.PostSucceeded()) {
      g_global_config->detail_code_2 = response.http_code;
      g_global_config->detail_code_3 = response.error_code;
      VLOG("winhttp post error, httpcode {}, errorcode {}", response.http_code, response.error_code);
      return std::nullopt;
    }
    // The list came after all: the run goes on as a success, as after the download fallback.
    g_global_config->exit_code = kExitSuccess;
    g_global_config->detail_code_0 = 0;
    g_global_config->detail_code_1 = 0;
  }

  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(response.body);
    // Valid JSON that is not an object, such as a bare array, is thrown into the same handler as a
    // syntax error, so it is logged and gets the same exit code.
    if (!reply.is_object())
      throw nlohmann::json::type_error::create(305, std::string("cannot use operator[] with a string argument with ") +
                                                        reply.type_name(), &reply);
  } catch (const nlohmann::json::exception& e) {
    g_global_config->exit_code = kExitInvalidComponentList;
    VLOG("json parse fail, {}", e.what());
    return std::nullopt;
  }
  const auto code = reply.find("code");
  // The type is tested before the value: a missing code, the text "0" or a nonzero number all
  // reject the reply.
  if (code == reply.end() || !code->is_number() || *code != 0) {
    g_global_config->exit_code = kExitInvalidComponentList;
    return std::nullopt;
  }
  data::ClientUpdateInfo info;
  try {
    // A missing "data" entry and a field of the wrong type both throw, and the handler below takes
    // both.
    info = reply.at("data").get<data::ClientUpdateInfo>();
  } catch (const nlohmann::json::exception& e) {
    g_global_config->exit_code = kExitInvalidComponentList;
    VLOG("json parse fail, {}", e.what());
    return std::nullopt;
  }
  // A well-formed reply with no components is treated as a failure.
  if (info.components.empty()) {
    g_global_config->exit_code = kExitInvalidComponentList;
    return std::nullopt;
  }
  return info;
}
