// The processor's CPUID instruction, as the __cpuid intrinsic gives it on Windows.
// On a processor without CPUID every leaf reads as zeros.
#pragma once

#include <cstdint>

namespace platform {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

CpuidRegisters Cpuid(uint32_t leaf, uint32_t subleaf = 0);

}  // namespace platform
