// CPUID on x86 hosts; zeros elsewhere.
#include "platform/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
  // Leaves above the highest supported one answer unpredictably: ask within range only.
  const uint32_t range = leaf & 0x80000000u;
  if (static_cast<uint32_t>(__get_cpuid_max(range, nullptr)) < leaf) return r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

}  // namespace platform
