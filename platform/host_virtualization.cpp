// Virtualisation facts from CPUID, /dev/kvm and the KVM module's parameters.
#include "platform/host_virtualization.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/cpuid.h"
#include "platform/host_tree.h"

namespace platform {
namespace {

// Combines the processor's feature bits with signs that the kernel can use them. The
// address-translation answer builds on the virtualisation answer, so it is false whenever /dev/kvm
// is absent.
bool CpuHasVmxOrSvm() {
  const bool vmx = (Cpuid(1).ecx >> 5) & 1u;
  // Leaf 0x80000000 reports the highest extended leaf, so 0x80000001 is read only where the
  // processor has it.
  const bool svm = Cpuid(0x80000000).eax >= 0x80000001 && ((Cpuid(0x80000001).ecx >> 2) & 1u);
  return vmx || svm;
}

bool ParameterOn(const char* module, const char* parameter) {
  // A module that is not loaded has no such file, so the read fails and the answer is false.
  std::ifstream in(SysfsRoot() / "module" / module / "parameters" / parameter);
  std::string value;
  return in >> value && (value == "Y" || value == "1");
}

}  // namespace

bool HostVirtualizationEnabled() {
  std::error_code ec;
  return CpuHasVmxOrSvm() && std::filesystem::exists("/dev/kvm", ec);
}

bool HostSecondLevelAddressTranslation() {
  return HostVirtualizationEnabled() && (ParameterOn("kvm_intel", "ept") || ParameterOn("kvm_amd", "npt"));
}

}  // namespace platform
