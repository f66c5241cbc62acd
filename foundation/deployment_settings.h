// Deployment settings: where this installation finds the maker's services and whom it trusts.
// deployment.json in the machine root, each key overridable by VELMORA_<KEY> in the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_path.h"

namespace deployment {

// Keys every caller shares (other keys may be read by their own name).
inline constexpr std::string_view kApiHost = "api_host";
inline constexpr std::string_view kTestApiHost = "test_api_host";
inline constexpr std::string_view kCaFile = "ca_file";
inline constexpr std::string_view kReportHost = "report_host";
inline constexpr std::string_view kReportPort = "report_port";
inline constexpr std::string_view kReportPublicKey = "report_public_key";
// The reporting client's app key in debug mode and the session key it falls back on, with that
// key's RSA-wrapped Base64 form under the report host's public key.
inline constexpr std::string_view kReportDebugAppKey = "report_debug_app_key";
inline constexpr std::string_view kReportFallbackKey = "report_fallback_key";
inline constexpr std::string_view kReportFallbackWrappedKey = "report_fallback_wrapped_key";
inline constexpr std::string_view kTrustedSigners = "trusted_signers";
// The product's app key (16 upper-case letters and digits), shared by the reporting client and
// the device-identifier library.
inline constexpr std::string_view kAppKey = "app_key";
inline constexpr std::string_view kHttpConnectTimeoutMs = "http_connect_timeout_ms";
inline constexpr std::string_view kHttpStallTimeoutMs = "http_stall_timeout_ms";
// The maker's feedback chat group that the windows offer for help (number and join link).
inline constexpr std::string_view kFeedbackGroupNumber = "feedback_group_number";
inline constexpr std::string_view kFeedbackGroupLink = "feedback_group_link";

// "api_host" -> "VELMORA_API_HOST".
std::string EnvironmentName(std::string_view key);

// The setting's text: the environment variable when set (even empty), else the file's value
// (a JSON number or boolean as its JSON text, an array or object as compact JSON), else the
// built-in default of a known key; nullopt when none of them has it. The file is read afresh at
// each call, so a test may rewrite it or switch machine roots.
std::optional<std::string> Find(std::string_view key);

// Find, or "" when the key has no value anywhere.
std::string Get(std::string_view key);

// A whole decimal number; the fallback when absent or not a number.
int64_t GetInt(std::string_view key, int64_t fallback);

// A file named by a setting, as a host path: a Windows path ("C:\...") is mapped into the machine
// root, a relative one is taken against the machine root; nullopt when the setting is empty.
std::optional<std::filesystem::path> GetFile(std::string_view key);

// The report host's RSA public key as PEM text: the file "report_public_key" names (empty when
// it cannot be read), else the built-in key of the maker's report host.
std::string ReportPublicKeyPem();

}  // namespace deployment
