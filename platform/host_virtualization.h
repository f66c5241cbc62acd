// What the host's processor and kernel tell of hardware virtualisation: the CPUID feature bits
// (VMX, SVM) and whether the kernel could use them (/dev/kvm, the KVM module's EPT/NPT switch).
#pragma once

namespace platform {

// The processor has VMX or SVM and the kernel offers /dev/kvm: the firmware has VT switched on.
bool HostVirtualizationEnabled();
// Second-level address translation (EPT or NPT) in use by the kernel's KVM module.
bool HostSecondLevelAddressTranslation();

}  // namespace platform
