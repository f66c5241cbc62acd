// OS, locale, processor and mainboard facts from the machine profile and the host.
#include "foundation/system_detection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_root.h"

namespace {

// Writes a machine profile into a temporary root and checks what the detection functions make of
// it; the processor tests compare with the real host instead. A key missing from the profile and a
// key set to null are different cases: the first falls back to a default or to the host, the
// second stands for a query that fails. The hypervisor answer is also kept in the global
// g_hypervisor_present, where -1 means unknown.
void WriteProfile(const testing_support::ScopedMachineRoot& root, const nlohmann::json& profile) {
  std::ofstream(root.path() / "machine.json") << profile.dump();
}

TEST(SystemDetection, OsVersionFromTheProfile) {
  const struct {
    nlohmann::json profile;
    std::string text;
    bool windows7;
  } cases[] = {
      {nlohmann::json::object(), "10.0.19045", false},
      {{{"os_version", "6.1.7601"}}, "6.1.7601", true},
      {{{"os_version", "10.0.22631"}}, "10.0.22631", false},
      {{{"os_version", nullptr}}, "", false},  // no RtlGetNtVersionNumbers
  };
  // An empty profile gives the default version 10.0.19045, while a null version gives an empty
  // text and is not taken for Windows 7.
  for (const auto& c : cases) {
    testing_support::ScopedMachineRoot root;
    WriteProfile(root, c.profile);
    EXPECT_EQ(GetOsVersionText(), c.text);
    EXPECT_EQ(IsWindows7(), c.windows7);
  }
}

TEST(SystemDetection, LocaleNameFallsBackPartByPart) {
  testing_support::ScopedMachineRoot root;
  WriteProfile(root, {{"locale", "zh-CN"}});
  EXPECT_EQ(GetLocaleName(), u"zh-CN");
  WriteProfile(root, {{"locale", "de"}});
  // "de" names a language but no country, so only the country part is filled with DEFAULT_VALUE.
  EXPECT_EQ(GetLocaleName(), u"de-DEFAULT_VALUE");
  WriteProfile(root, nlohmann::json::object());
  // Without a locale in the profile LANG decides: pt_BR.UTF-8 loses its character set and its
  // underscore becomes a hyphen.
  setenv("LANG", "pt_BR.UTF-8", 1);
  EXPECT_EQ(GetLocaleName(), u"pt-BR");
  setenv("LANG", "C", 1);
  EXPECT_EQ(GetLocaleName(), u"DEFAULT_VALUE-DEFAULT_VALUE");
  EXPECT_EQ(GetCountryCode(), u"DEFAULT_VALUE");
}

TEST(SystemDetection, BoardMakerLosesBlanksAndTheHeader) {
  testing_support::ScopedMachineRoot root;
  WriteProfile(root, {{"board_manufacturer", "ASUSTeK COMPUTER INC."}});
  // The result is read from g_board_manufacturer, which this call fills.
  GetBoardManufacturer();
  EXPECT_EQ(g_board_manufacturer, "ASUSTeKCOMPUTERINC.");
}

TEST(SystemDetection, HypervisorMakesVirtualizationEnabled) {
  testing_support::ScopedMachineRoot root;
  WriteProfile(root, {{"hypervisor_present", true}, {"vt_firmware_enabled", false}});
  // This holds only while no earlier query has left an answer in the global.
  EXPECT_EQ(g_hypervisor_present.load(), -1);
  // A running hypervisor settles the answer, even though the profile says the firmware switch is
  // off.
  EXPECT_EQ(IsVirtualizationEnabled(), 1);
  EXPECT_EQ(g_hypervisor_present.load(), 1);
}

TEST(SystemDetection, FirmwareSwitchDecidesWithoutHypervisor) {
  testing_support::ScopedMachineRoot root;
  WriteProfile(root, {{"hypervisor_present", false}, {"vt_firmware_enabled", true}});
  // Processor support depends on the host running the test, so the expected value is asked for,
  // not fixed. With the switch on, the result equals it: 1, 0, or -1 for unknown.
  const int32_t support = CpuSupportsVirtualization();
  EXPECT_EQ(IsVirtualizationEnabled(), support == -1 ? -1 : support);
}

TEST(SystemDetection, WmiFailureLeavesTheHypervisorUnknown) {
  testing_support::ScopedMachineRoot root;
  WriteProfile(root, {{"hypervisor_present", nullptr}});
  QueryHypervisorPresent();
  EXPECT_EQ(g_hypervisor_present.load(), -1);
  // Caption is a text property, and asking for it as a bool gives no value at all, not false.
  EXPECT_FALSE(WmiQueryBool(u"SELECT Caption FROM Win32_OperatingSystem", u"Caption").has_value());
}

// The processor facts agree with what the host kernel read from the same CPUID.
TEST(SystemDetection, CpuFactsMatchTheKernelsView) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, vendor, model, flags;
  while (std::getline(cpuinfo, line)) {
    // Adding 2 steps over the colon and the blank after it. The lambda runs only on lines whose
    // prefix matched, because without a colon npos + 2 would wrap round to 1.
    auto value = [&] { return line.substr(line.find(':') + 2); };
    if (vendor.empty() && line.rfind("vendor_id", 0) == 0) vendor = value();
    if (model.empty() && line.rfind("model name", 0) == 0) model = value();
    // The added blanks let " vmx " match a whole flag even when it comes first or last in the
    // list.
    if (flags.empty() && line.rfind("flags", 0) == 0) flags = " " + value() + " ";
  }
  if (vendor.empty()) GTEST_SKIP() << "not an x86 host";
  std::string brand;
  const CpuVendor got = GetCpuInfo(brand);
  EXPECT_EQ(got, vendor == "GenuineIntel" ? CpuVendor::kIntel : vendor == "AuthenticAMD" ? CpuVendor::kAmd : CpuVendor::kOther);
  // The kernel shows the same text without the blanks around it; no NUL of the padding follows.
  EXPECT_EQ(brand.find('\0'), std::string::npos);
  const size_t first = brand.find_first_not_of(' '), last = brand.find_last_not_of(' ');
  ASSERT_NE(first, std::string::npos) << brand;
  EXPECT_EQ(brand.substr(first, last + 1 - first), model);
  const bool kernel_sees_vt = flags.find(got == CpuVendor::kAmd ? " svm " : " vmx ") != std::string::npos;
  // The check goes one way: when the kernel does not list the flag, nothing is asked of
  // CpuSupportsVirtualization.
  if (kernel_sees_vt) {
    EXPECT_EQ(CpuSupportsVirtualization(), 1);
  }
}

TEST(SystemDetection, ArchitectureOfTheHost) {
#if defined(__x86_64__)
  EXPECT_EQ(GetCpuArchitecture(), "x64");
#elif defined(__aarch64__)
  EXPECT_EQ(GetCpuArchitecture(), "ARM64");
#endif
}

}  // namespace
