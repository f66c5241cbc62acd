// What the installer tells about the machine besides its drives: OS version and locale, the
// processor and its virtualisation support, the hypervisor and the mainboard maker.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class CpuVendor : int32_t {
  kNoStandardLeaf = 0,
  kIntel = 1,  // GenuineIntel
  kAmd = 2,    // AuthenticAMD
  kOther = 3,
};

// "major.minor.build" (build's low 16 bits), "" when the version cannot be had.
std::string GetOsVersionText();
bool IsWindows7();
// "x86", "ARM", "IA64", "x64", "ARM64" or "Unknown".
std::string GetCpuArchitecture();
// ISO 3166 country of the user's locale, "DEFAULT_VALUE" when unknown.
std::u16string GetCountryCode();
// "<ISO 639 language>-<country>", each part "DEFAULT_VALUE" when unknown ("zh-CN").
std::u16string GetLocaleName();

// The vendor, and the 48-byte brand string into brand when the processor has one.
CpuVendor GetCpuInfo(std::string& brand);
// VMX (Intel) or SVM (AMD) support, -1 for another vendor; worked out once per process.
int32_t CpuSupportsVirtualization();
// 1 with a hypervisor present or VT on in the firmware, -1 when the CPU support is unknown, else 0.
int32_t IsVirtualizationEnabled();

// The boolean property of the first row of a WQL query on ROOT\CIMV2; nothing on any failure.
std::optional<bool> WmiQueryBool(std::u16string_view query, std::u16string_view property);

// -1 until QueryHypervisorPresent has an answer, then 0 or 1.
extern std::atomic<int32_t> g_hypervisor_present;
// Asks WMI once per process whether a hypervisor is present.
void QueryHypervisorPresent();

// The mainboard maker with every blank and line break removed; filled by GetBoardManufacturer,
// which its caller runs once per process before reading it.
extern std::string& g_board_manufacturer;
void GetBoardManufacturer();
