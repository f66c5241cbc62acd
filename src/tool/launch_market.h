// Hand-over to the store client: the pseudo-protocol URLs built from the install
// configuration, delivered over IPC to a running store client or on its command line.
#pragma once

#include <string>

// The install JSON's "extra_info" / "report_info" as compact JSON text, or empty.
std::string GetExtraInfo();
std::string GetReportInfo();
// The "apk_channel" string inside extra_info, or empty.
std::string GetApkChannel();

// Builds the install-and-notice URL and delivers it.
bool LaunchInstallAndNoticeDownloader();
// Build their URL into `url` (the caller keeps it for its report) and deliver it.
bool LaunchCallAppAutoAdaptiveEnv(std::string& url);
bool LaunchWindowActive(std::string& url);

// True when the URL reached a running store client over IPC or its program was started.
bool LaunchMarketEx(const std::string& url);
