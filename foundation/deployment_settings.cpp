// Reading deployment.json with environment overrides and the never-resolving built-in hosts.
#include "foundation/deployment_settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"

namespace deployment {
namespace {

// The maker's report host's public key (RSA 1024, SubjectPublicKeyInfo): the fallback session
// key below is wrapped under it.
constexpr std::string_view kBuiltInReportPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQClxSXsPEeMfr4ryjSkyv90wZnK\n"
    "fiY2DHHVdy4tZ8cLBb41FHKUzju1hYOoceq2kEkM/oOAA7vmse+KNZPdCPjq1vmW\n"
    "ZDpzGXxocTx7NpFC6sNlSjuHXUZaecQUVVhDytreF7tGKK5un0booNsTust+g4vN\n"
    "uwKnQoaAcOmN+UdySwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

// Built-in hosts are placeholders under .invalid: an unconfigured run fails to resolve them
// and says so, instead of talking to a host nobody set up. Built-in keys are the product's.
std::optional<std::string> BuiltInDefault(std::string_view key) {
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  // Values are kept as text, numbers included, because Find returns text and GetInt parses it.
  // Keys missing here, such as ca_file and trusted_signers, have no default and read as empty
  // through Get.
  static constexpr Entry kDefaults[] = {
      {kApiHost, "api.velmora.invalid"},
      {kTestApiHost, "api-test.velmora.invalid"},
      {kReportHost, "report.velmora.invalid"},
      {kAppKey, "VELMORAAPPKEY001"},
      {kReportPort, "8081"},
      {kReportDebugAppKey, "32DC7A7D2365241F"},
      {kReportFallbackKey, "3cc79dc5949116da"},
      {kReportFallbackWrappedKey,
       "N0Yd0VfR7xmvvlkwVW41om3Vj+Epzz29P+RxXXOOfN0tkfSOgxBGBM8AD11qYFuLJ0YU3fkRTUw2/xYTGLWvNQLO5WL802wIc9zg2G6YKJMWtrKjhrGrp4Qlv2hhZ4BqHyPt24kN4Khn8NHD+BCxDB4MUftYUIVyIcjlnK8TwXI="},
      {kHttpConnectTimeoutMs, "60000"},
      {kHttpStallTimeoutMs, "30000"},
      {kFeedbackGroupNumber, "100000001"},
      {kFeedbackGroupLink, "http://group.velmora.invalid/join?group_id=100000001&auth=velmora-feedback"},
  };
  for (const Entry& e : kDefaults)
    if (e.key == key) return std::string(e.value);
  return std::nullopt;
}

// A missing file, broken JSON and a top-level value that is not an object all give an empty
// object, so Find can search the result without further checks and goes on to the built-in
// defaults.
nlohmann::json ReadFile() {
  std::ifstream in(platform::MachineFile("deployment.json"), std::ios::binary);
  if (!in) return nlohmann::json::object();
  nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

std::string EnvironmentName(std::string_view key) {
  std::string name = "VELMORA_";
  // Only a to z change, whatever the locale; digits and underscores pass through, so report_port
  // becomes VELMORA_REPORT_PORT.
  for (char c : key) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::optional<std::string> Find(std::string_view key) {
  // getenv gives null only for an unset variable, so an empty one ends the search here and hides
  // both the file's value and the default.
  if (const char* env = std::getenv(EnvironmentName(key).c_str())) return std::string(env);
  const nlohmann::json file = ReadFile();
  // A JSON null counts as absent and falls through to the default. Strings are taken with get
  // because dump would keep their quotes; the number 8081 and the string "8081" both give 8081.
  if (auto it = file.find(std::string(key)); it != file.end() && !it->is_null())
    return it->is_string() ? it->get<std::string>() : it->dump();
  return BuiltInDefault(key);
}

std::string Get(std::string_view key) { return Find(key).value_or(std::string()); }

// A built-in default wins over the fallback: with nothing configured, report_port gives 8081
// whatever the caller passes.
int64_t GetInt(std::string_view key, int64_t fallback) {
  const std::string text = Get(key);
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: "30000ms" stops at the m and gives the fallback, as do a
  // leading blank, a plus sign and a number too large for 64 bits.
  if (ec != std::errc() || ptr != end || text.empty()) return fallback;
  return value;
}

std::optional<std::filesystem::path> GetFile(std::string_view key) {
  const std::string text = Get(key);
  if (text.empty()) return std::nullopt;
  if (text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
    return platform::ToHostPath(Utf8ToWide(text));
  const std::filesystem::path p(text);
  // The path is not tested for existence; opening it is left to the caller.
  return p.is_absolute() ? p : platform::MachineRoot() / p;
}

std::string ReportPublicKeyPem() {
  const auto file = GetFile(kReportPublicKey);
  // Only an empty setting selects the built-in key. A named file that cannot be opened yields an
  // empty text instead, so a wrong path does not silently switch keys.
  if (!file) return std::string(kBuiltInReportPublicKey);
  std::ifstream in(*file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace deployment
