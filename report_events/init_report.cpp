// Reporting's set-up at start-up.
#include "report_events/init_report.h"

#include <mutex>

#include "foundation/deployment_settings.h"
#include "foundation/detached_thread.h"
#include "foundation/path_manager.h"
#include "foundation/registry_helpers.h"
#include "foundation/text_convert.h"
#include "report_events/report_mgr.h"
#include "report_events/report_params.h"
#include "src/report/pharil_client.h"

namespace param {

// Prepares reporting at start-up: InitReport gathers the client configuration and the two
// parameter sets, starts the client, and gives the same sets to both the client and ReportMgr. The
// database folder is converted to UTF-8 for the configuration, and a missing debug value reads as
// 0, which leaves debug mode off.
void InitPharilConfig(PharilConfig& config) {
  config.app_key = deployment::Get(deployment::kAppKey);
  const PathManager& paths = PathManager::Instance();
  config.debug = RegReadQword(RegRoot::kLocalMachine, paths.GetRegistryKey(ProductKind::Other),
                              u"DEV_enable_pharil_debug", 0) == 1;
  config.db_folder = WideToUtf8(paths.GetAppDataFolder(AppDataDir::kDb));
}

}  // namespace param

void InitReport() {
  PharilConfig config;
  param::InitPharilConfig(config);
  StableParams stable;
  param::InitStableParams(stable);
  VolatileParams volatile_params;
  param::InitVolatileParams(volatile_params);
  ReportMgr& mgr = ReportMgr::GetInstance();
  PharilClient::InitSDK(config);
  PharilClient::set_common_params(stable);
  PharilClient::set_common_param_getters(volatile_params);
  mgr.SetUp(stable, volatile_params);
  // Static, so a repeated InitReport call shares the flag and does not start a second warm-up
  // thread; the slow facts are fetched there to keep start-up from waiting.
  static std::once_flag warm_up;
  StartDetachedThreadOnce(warm_up, "the report warm-up", PrefetchReportParams);
}
