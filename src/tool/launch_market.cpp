// Hand-over to the store client: the pseudo-protocol URLs built from the install
// configuration, delivered over IPC to a running store client or on its command line.
#include "src/tool/launch_market.h"

std::string GetExtraInfo() { return {}; }
std::string GetReportInfo() { return {}; }
std::string GetApkChannel() { return {}; }

bool LaunchInstallAndNoticeDownloader() { return false; }
bool LaunchCallAppAutoAdaptiveEnv(std::string& url) {
  url.clear();
  return false;
}
bool LaunchWindowActive(std::string& url) {
  url.clear();
  return false;
}
bool LaunchMarketEx(const std::string&) { return false; }
