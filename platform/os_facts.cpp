// Windows facts of the sandbox machine: machine.json first, then what the host can tell.
#include "platform/os_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/cpuid.h"
#include "platform/host_tree.h"
#include "platform/host_virtualization.h"
#include "platform/machine_profile.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// Answers each question about the machine on its own, keeping no state between calls, so the order
// of calls does not matter. Most answers look in the machine profile first and fall back to uname,
// CPUID, sysfs or the environment; the version falls back to this constant instead. Architecture
// and processor count come from the host alone. For several keys a JSON null means "no value" and
// stops the fallback, whereas an absent key lets it run. ProcessorName builds on
// ProcessorBrandString, so a profile brand shows up in both.
constexpr NtVersion kDefaultVersion{10, 0, 19045};

// Nine digits at most: 999999999 fits in 32 bits, while ten digits could overflow. Signs, blanks
// and empty text are refused.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

// In "10.0.19045" the dots are at 2 and 4, which gives "10", "0" and "19045". A fourth part, as in
// "10.0.19045.1", stays in the build text and is refused there for its dot.
std::optional<NtVersion> ParseVersion(const std::string& text) {
  const size_t a = text.find('.');
  const size_t b = a == std::string::npos ? a : text.find('.', a + 1);
  if (b == std::string::npos) return std::nullopt;
  const auto major = ParseNumber(std::string_view(text).substr(0, a));
  const auto minor = ParseNumber(std::string_view(text).substr(a + 1, b - a - 1));
  const auto build = ParseNumber(std::string_view(text).substr(b + 1));
  if (!major || !minor || !build) return std::nullopt;
  return NtVersion{*major, *minor, *build};
}

// A value that is not a boolean counts as absent, so the caller's host answer applies.
std::optional<bool> ProfileBool(const char* key) {
  const nlohmann::json profile = MachineProfile();
  auto it = profile.find(key);
  if (it != profile.end() && it->is_boolean()) return it->get<bool>();
  return std::nullopt;
}

}  // namespace

std::optional<NtVersion> NtVersionNumbers() {
  const nlohmann::json profile = MachineProfile();
  auto it = profile.find("os_version");
  if (it == profile.end()) return kDefaultVersion;
  if (it->is_null()) return std::nullopt;
  if (it->is_string())
    if (auto v = ParseVersion(it->get<std::string>())) {
      // 19045 is 0x4A65 and becomes 0xF0004A65.
      v->build |= 0xF0000000u;  // a release build, as Windows marks it
      return v;
    }
  return kDefaultVersion;
}

uint16_t NativeProcessorArchitecture() {
  utsname u{};
  if (::uname(&u) != 0) return 0xFFFF;
  const std::string_view m = u.machine;
  if (m == "x86_64" || m == "amd64") return 9;
  if (m == "aarch64" || m == "arm64") return 12;
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return 0;
  // Has to come after the "arm64" test, which shares the prefix. "armv7l" ends up here.
  if (m.substr(0, 3) == "arm") return 5;
  if (m == "ia64") return 6;
  return 0xFFFF;
}

uint32_t ActiveProcessorCount() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 0;
}

bool IsProcessorFeaturePresent(uint32_t feature) {
  // The argument of value_or is evaluated before the call, so the host is probed even when the
  // profile has the answer.
  if (feature == kPfSecondLevelAddressTranslation)
    return ProfileBool("slat").value_or(HostSecondLevelAddressTranslation());
  if (feature == kPfVirtFirmwareEnabled) return ProfileBool("vt_firmware_enabled").value_or(HostVirtualizationEnabled());
  return false;
}

std::optional<bool> HypervisorPresent() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("hypervisor_present"); it != profile.end()) {
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_null()) return std::nullopt;
  }
  // Bit 31 of ECX in leaf 1. A profile value that is neither boolean nor null also ends up here.
  return (Cpuid(1).ecx >> 31) & 1u;
}

std::string BaseBoardManufacturerListing() {
  std::string maker;
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("board_manufacturer"); it != profile.end() && it->is_string()) {
    maker = it->get<std::string>();
  } else {
    std::ifstream in("/sys/class/dmi/id/board_vendor");
    std::getline(in, maker);
  }
  if (maker.empty()) return {};
  // The padding blanks and doubled carriage returns are part of the printed layout, so tidying
  // them would change what a reader of the listing gets.
  return "Manufacturer  \r\r\n" + maker + "  \r\r\n\r\r\n";
}

std::string ProcessorBrandString() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("cpu_brand"); it != profile.end()) {
    if (!it->is_string()) return {};
    // Cut to what the CPUID path can yield: 3 leaves of 4 registers of 4 bytes make 48.
    std::string brand = it->get<std::string>().substr(0, 48);
    return brand.substr(0, brand.find('\0'));
  }
  // Leaf 0x80000000 reports the highest extended leaf; the three brand leaves are read once it
  // reaches the last of them.
  if (Cpuid(0x80000000).eax < 0x80000004) return {};
  std::string brand;
  for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
    const CpuidRegisters r = Cpuid(leaf);
    // Each register holds four characters, lowest byte first: 0x20555043 gives "CPU ".
    for (uint32_t word : {r.eax, r.ebx, r.ecx, r.edx})
      for (int i = 0; i < 4; ++i) brand.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  return brand.substr(0, brand.find('\0'));
}

std::optional<std::u16string> ProcessorName() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("cpu_name"); it != profile.end()) {
    if (it->is_string()) return Utf8ToUtf16(it->get<std::string>());
    return std::nullopt;
  }
  std::string brand = ProcessorBrandString();
  // Windows keeps the brand string without its padding blanks.
  const size_t first = brand.find_first_not_of(' ');
  // A brand that is empty or all blanks gives no name.
  if (first == std::string::npos) return std::nullopt;
  // For "  CPU X  " first is 2 and the last non-blank is at 6, so 5 characters are kept.
  brand = brand.substr(first, brand.find_last_not_of(' ') - first + 1);
  return Utf8ToUtf16(brand);
}

std::optional<std::u16string> BaseBoardProduct() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("board_product"); it != profile.end()) {
    if (it->is_string()) return Utf8ToUtf16(it->get<std::string>());
    return std::nullopt;
  }
  std::ifstream in(SysfsRoot() / "class/dmi/id/board_name");
  std::string product;
  // A missing file and an empty first line both mean no product.
  if (!std::getline(in, product) || product.empty()) return std::nullopt;
  return Utf8ToUtf16(product);
}

UserLocale UserDefaultLocale() {
  std::string text;
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("locale"); it != profile.end() && it->is_string()) {
    text = it->get<std::string>();
  } else if (const char* lang = std::getenv("LANG"); lang && *lang) {
    text = lang;  // "en_US.UTF-8"
    // Drops encoding and modifier: "de_DE.UTF-8@euro" becomes "de_DE", and "C.UTF-8" becomes "C",
    // which below counts as unknown.
    text = text.substr(0, text.find_first_of(".@"));
  }
  UserLocale locale;
  const size_t sep = text.find_first_of("-_");
  const std::string language = text.substr(0, sep);
  if (language.empty() || language == "C" || language == "POSIX") return locale;
  locale.language = Utf8ToUtf16(language);
  // The country stays unset for "en" and for "en_", where nothing follows the separator.
  if (sep != std::string::npos && sep + 1 < text.size()) locale.country = Utf8ToUtf16(text.substr(sep + 1));
  return locale;
}

}  // namespace platform
