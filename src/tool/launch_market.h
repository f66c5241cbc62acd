// Hand-over to the store client: the pseudo-protocol URLs built from the install
// configuration, delivered over IPC to a running store client or on its command line.
#pragma once

#include <string>
#include <string_view>

// The install JSON's "extra_info" / "report_info" as compact JSON text, or empty.
std::string GetExtraInfo();
std::string GetReportInfo();
// The "apk_channel" string inside extra_info, or empty.
std::string GetApkChannel();

// The three URLs as the install configuration fills them in. Values that come from the install
// JSON as plain text (pkgname, apk_channel) are escaped only where they would change the URL's
// structure, so ordinary values stay byte-identical; extra_info and report_info are UrlEncoded.
std::string MakeInstallAndNoticeDownloaderUrl();
std::string MakeCallAppAutoAdaptiveEnvUrl();
std::string MakeWindowActiveUrl();

// Percent-encodes only the bytes that would end or split a query value ('&', '#', '%', '+',
// '=', '?', quotes, blanks and control bytes); every other byte is kept as it is.
std::string EscapeQueryValue(std::string_view value);

// The store client's command line for a URL: --from "1002" --pseudo-protocol "URL", with
// --silent "" unless pullup_type is 1.
std::u16string MakeStoreCommandLine(const std::string& url);

// Builds the install-and-notice URL and delivers it.
bool LaunchInstallAndNoticeDownloader();
// Build their URL into `url` (the caller keeps it for its report) and deliver it.
bool LaunchCallAppAutoAdaptiveEnv(std::string& url);
bool LaunchWindowActive(std::string& url);

// True when the URL reached a running store client over IPC or its program was started.
bool LaunchMarketEx(const std::string& url);
