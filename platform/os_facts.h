// Facts about the Windows installation that the sandbox machine stands for: its version, the
// processor features Windows reports, the hypervisor flag, the mainboard maker and the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct NtVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;  // with Windows' flag bits in the high word, as RtlGetNtVersionNumbers gives it
};

// RtlGetNtVersionNumbers: machine.json "os_version" ("10.0.19045"), default Windows 10 22H2;
// nothing when the profile sets it to null (a system without the export).
std::optional<NtVersion> NtVersionNumbers();

// GetNativeSystemInfo's processor architecture (0 x86, 5 ARM, 9 x64, 12 ARM64, 0xFFFF unknown),
// from the host's machine type.
uint16_t NativeProcessorArchitecture();

// The logical processors Windows counts: GetNativeSystemInfo's dwNumberOfProcessors and
// GetActiveProcessorCount over all groups, which agree on a machine of one processor group (the
// host's online processors); 0 when the host cannot tell.
uint32_t ActiveProcessorCount();

// IsProcessorFeaturePresent for the features Windows' hypervisor reports: 20 (second-level
// address translation, profile "slat") and 21 (virtualisation enabled in the firmware, profile
// "vt_firmware_enabled"). Both default to what the host's processor and KVM show (CPUID, /dev/kvm);
// every other feature is false.
inline constexpr uint32_t kPfSecondLevelAddressTranslation = 20;
inline constexpr uint32_t kPfVirtFirmwareEnabled = 21;
bool IsProcessorFeaturePresent(uint32_t feature);

// Win32_ComputerSystem.HypervisorPresent: profile "hypervisor_present", else the CPUID
// hypervisor bit of the host; nothing when the profile sets it to null (WMI fails).
std::optional<bool> HypervisorPresent();

// What "wmic BaseBoard get Manufacturer" prints: the header line and the maker, as Windows
// lays it out; the maker is profile "board_manufacturer", else the host's DMI board vendor.
// Empty when neither knows one.
std::string BaseBoardManufacturerListing();

// The processor's brand string as CPUID leaves 0x80000002 to 0x80000004 give it (48 bytes up to
// the first NUL, blanks kept): profile "cpu_brand" (null: the processor gives none), else the
// host's; empty on a processor without those leaves.
std::string ProcessorBrandString();

// Win32_Processor.Name: profile "cpu_name" (null: no value), else the processor's brand string
// without its padding.
std::optional<std::u16string> ProcessorName();
// Win32_BaseBoard.Product: profile "board_product" (null: no value), else the host's DMI board
// name.
std::optional<std::u16string> BaseBoardProduct();

// The user default locale's ISO 639 language and ISO 3166 country names: profile "locale"
// ("zh-CN"), else the host's LANG; nothing when unknown.
struct UserLocale {
  std::optional<std::u16string> language;
  std::optional<std::u16string> country;
};
UserLocale UserDefaultLocale();

}  // namespace platform
