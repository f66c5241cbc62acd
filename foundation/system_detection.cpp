// OS, locale, CPU, hypervisor and mainboard facts over the platform's machine facts.
#include "foundation/system_detection.h"

#include <cstring>
#include <mutex>

#include "foundation/string_replace.h"
#include "platform/cpuid.h"
#include "platform/never_destroyed.h"
#include "platform/os_facts.h"

// Answers questions about the machine by asking the platform layer and turning the raw numbers
// into text or small codes. The processor vendor decides which feature bit tells of virtualisation
// support. The hypervisor answer is asked for once and kept in a shared atomic, and a hypervisor
// that is present settles the virtualisation question before the processor is looked at. The
// mainboard maker is a plain shared string, so the call that fills it has to finish before another
// thread reads it.
std::atomic<int32_t> g_hypervisor_present{-1};
namespace {
platform::NeverDestroyed<std::string> g_board_manufacturer_text;  // detached threads use it
}  // namespace
std::string& g_board_manufacturer = *g_board_manufacturer_text;

std::string GetOsVersionText() {
  const auto v = platform::NtVersionNumbers();
  if (!v) return "";
  // Bits above the low 16 of the build are dropped: 0xF0004A61 is printed as 19041.
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->build & 0xFFFFu);
}

bool IsWindows7() {
  const auto v = platform::NtVersionNumbers();
  // Windows Server 2008 R2 also has version 6.1 and gives true here; an unknown version gives
  // false.
  return v && v->major == 6 && v->minor == 1;
}

std::string GetCpuArchitecture() {
  switch (platform::NativeProcessorArchitecture()) {
    case 0: return "x86";
    case 5: return "ARM";
    case 6: return "IA64";
    case 9: return "x64";
    case 12: return "ARM64";
    default: return "Unknown";
  }
}

std::u16string GetCountryCode() { return platform::UserDefaultLocale().country.value_or(u"DEFAULT_VALUE"); }

std::u16string GetLocaleName() {
  // Each part falls back on its own, so language "en" without a country gives "en-DEFAULT_VALUE".
  return platform::UserDefaultLocale().language.value_or(u"DEFAULT_VALUE") + u"-" + GetCountryCode();
}

CpuVendor GetCpuInfo(std::string& brand) {
  // Three leaves of 16 bytes fill 48; the 49th byte stays zero and ends the text.
  char text[49] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    const platform::CpuidRegisters r = platform::Cpuid(0x80000002u + i);
    const uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
    std::memcpy(text + 16 * i, words, 16);
  }
  // The brand text ends at its first NUL; blanks around it are kept as the processor gives them.
  if (text[0] != '\0') brand.assign(text, strnlen(text, 48));

  const platform::CpuidRegisters leaf0 = platform::Cpuid(0);
  // Leaf 0 returns the highest standard leaf in EAX. Leaf 1 is read later for Intel, so a highest
  // leaf below 1 ends here, as does a value with its top bit set, which is negative as signed.
  if (static_cast<int32_t>(leaf0.eax) < 1) return CpuVendor::kNoStandardLeaf;
  char vendor[12];
  // The vendor text is spread over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel". Copying in
  // register-name order would scramble it.
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  const std::string_view name(vendor, 12);
  if (name == "GenuineIntel") return CpuVendor::kIntel;
  if (name == "AuthenticAMD") return CpuVendor::kAmd;
  return CpuVendor::kOther;
}

int32_t CpuSupportsVirtualization() {
  static const int32_t support = [] {
    std::string brand;
    switch (GetCpuInfo(brand)) {
      case CpuVendor::kIntel: return static_cast<int32_t>((platform::Cpuid(1).ecx >> 5) & 1u);
      case CpuVendor::kAmd: return static_cast<int32_t>((platform::Cpuid(0x80000001u).ecx >> 2) & 1u);
      default: return -1;
    }
  }();
  return support;
}

int32_t IsVirtualizationEnabled() {
  // Has to come first: until it has run, the flag is -1 and a present hypervisor would be missed.
  QueryHypervisorPresent();
  if (g_hypervisor_present.load() == 1) return 1;
  const int32_t support = CpuSupportsVirtualization();
  // Only an unknown vendor ends here; known support of 0 falls through and gives 0.
  if (support == -1) return -1;
  return support == 1 && platform::IsProcessorFeaturePresent(platform::kPfVirtFirmwareEnabled) ? 1 : 0;
}

std::optional<bool> WmiQueryBool(std::u16string_view query, std::u16string_view property) {
  // The sandbox machine's WMI knows the one class and property the installer asks about.
  if (query == u"SELECT HypervisorPresent FROM Win32_ComputerSystem" && property == u"HypervisorPresent")
    return platform::HypervisorPresent();
  return std::nullopt;
}

void QueryHypervisorPresent() {
  static std::once_flag once;
  // Threads that arrive together wait until the answer is stored. A query without an answer is not
  // repeated, and the flag then stays -1.
  std::call_once(once, [] {
    if (const auto present = WmiQueryBool(u"SELECT HypervisorPresent FROM Win32_ComputerSystem", u"HypervisorPresent"))
      g_hypervisor_present = *present ? 1 : 0;
  });
}

void GetBoardManufacturer() {
  std::string text = platform::BaseBoardManufacturerListing();
  // Blanks and line ends go first, then the column label: "Manufacturer \r\nSome Maker\r\n"
  // becomes "ManufacturerSomeMaker", then "SomeMaker".
  for (std::string_view what : {"\r", "\n", " "}) text = EraseAll(text, what);
  g_board_manufacturer = EraseAll(text, "Manufacturer");
}
