// The client's state (configuration copy, common parameters and getters, device identifier)
// and its exported operations.
#include "src/report/pharil_client.h"

#include <chrono>
#include <cstdio>

#include "foundation/deployment_settings.h"
#include "src/report/event_params.h"
#include "src/report/machine_id/machine_guid.h"
#include "src/report/pharil_request.h"
#include "src/report/transport_mgr.h"
#include "src/report/utils/log/log.h"
#include "src/report/utils/pharilutils.h"

namespace {

// Written by InitSDK and the two setters before the first report, only read afterwards.
PharilConfig& ConfigCopy() {
  // Allocated once and never deleted, so a thread still reporting while static objects are being
  // destroyed at exit keeps a valid reference.
  static PharilConfig* config = new PharilConfig;
  return *config;
}

PharilClient::Params& CommonParams() {
  static auto* params = new PharilClient::Params;
  return *params;
}

PharilClient::ParamGetters& CommonParamGetters() {
  static auto* getters = new PharilClient::ParamGetters;
  return *getters;
}

}  // namespace

void PharilClient::InitSDK(const PharilConfig& config) {
  PharilConfig& copy = ConfigCopy();
  // config() hands out a reference to this same object, so a caller may pass the copy itself back
  // in; there is then nothing to assign.
  if (&copy != &config) copy = config;
  if (copy.debug)
    copy.app_key = deployment::Get(deployment::kReportDebugAppKey);
  else
    Pharil::Logger::SwitchOff();
  GetPharilIniPath();
  GetRkIniPath();
  // Started only after the app key, the log switch and the ini paths are settled.
  TransportMgr::GetInstance().Start();
  PHARIL_LOG(Pharil::kLogInfo, "PharilClient::InitSDK")
      << "sdk init debug:" << (copy.debug ? "true" : "false") << ", db path:" << copy.db_folder;
}

void PharilClient::UninitSDK() { TransportMgr::GetInstance().Stop(); }

const PharilConfig& PharilClient::config() { return ConfigCopy(); }

void PharilClient::set_common_params(const Params& params) {
  Params& common = CommonParams();
  for (const auto& [key, value] : params) common[key] = utils::ToUtf8(value);
  // Looked up after the merge, so an "A3" given in this call or an earlier one wins over the
  // device identifier.
  if (common.find("A3") == common.end()) common["A3"] = PharilDeviceId();
  PHARIL_LOG(Pharil::kLogInfo, "PharilClient::set_common_params") << "Live Debug Device Id: " << common["A3"];
}

const PharilClient::Params& PharilClient::common_params() { return CommonParams(); }

void PharilClient::set_common_param_getters(const ParamGetters& getters) { CommonParamGetters() = getters; }

const PharilClient::ParamGetters& PharilClient::common_param_getters() { return CommonParamGetters(); }

void PharilClient::Report(const std::string& event_code, const Params& params, Pharil::RequestPriority priority) {
  // Wall-clock milliseconds, read once: the same value goes into the parameter map and into
  // event_time, so the two cannot differ.
  const int64_t time_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::shared_ptr<PharilRequest> request =
      MakePharilRequest(event_code, PrepareParams(event_code, params, time_ms));
  // The constructor has no other way to report that its packing attempts failed. Returning here
  // means the event never reaches the transport.
  if (request->payload.empty()) {
    PHARIL_LOG(Pharil::kLogError, "PharilClient::Report") << "MakePharilRequest FAILED. event_code: " << event_code;
    return;
  }
  // Both fields are filled in before AddRequest, after which the transport shares the request.
  request->priority = priority;
  request->event_time = time_ms;
  TransportMgr::GetInstance().AddRequest(request);
}

const std::string& PharilClient::PharilDeviceId() {
  // The initialiser of a local static runs once even when several threads ask first; the others
  // wait for it.
  static const std::string* id = [] {
    const ZKMacID::MachineGuid guid = ZKMacID::ObtainMachineGuid();
    std::string text;
    char two[3];
    for (uint8_t b : guid.bytes) {
      // The zero padding keeps every byte two digits wide: 0x0A becomes "0a", not "a".
      std::snprintf(two, sizeof two, "%02x", b);
      text += two;
    }
    return new std::string(text);
  }();
  return *id;
}
