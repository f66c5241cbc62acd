// The client's configuration copy and its set-up; the device identifier is not computed yet.
#include "src/report/pharil_client.h"

#include "foundation/deployment_settings.h"
#include "foundation/logger.h"
#include "src/report/transport_mgr.h"
#include "src/report/utils/log/log.h"

namespace {

// Written by InitSDK before the first report, only read afterwards.
PharilConfig& ConfigCopy() {
  static PharilConfig config;
  return config;
}

}  // namespace

void PharilClient::InitSDK(const PharilConfig& config) {
  PharilConfig& copy = ConfigCopy();
  if (&copy != &config) copy = config;
  if (copy.debug)
    copy.app_key = deployment::Get(deployment::kReportDebugAppKey);
  else
    Pharil::Logger::SwitchOff();
  TransportMgr::GetInstance().Start();
  PHARIL_LOG(Pharil::kLogInfo, "PharilClient::InitSDK")
      << "sdk init debug:" << (copy.debug ? "true" : "false") << ", db path:" << copy.db_folder;
}

const PharilConfig& PharilClient::config() { return ConfigCopy(); }

const std::string& PharilClient::PharilDeviceId() {
  static const std::string id;
  VLOG("device id asked (no machine identifier in this build)");
  return id;
}
