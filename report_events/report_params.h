// The machine and product facts every report event carries besides its own keys: the stable
// ones, computed once when reporting is set up, and the volatile ones, one getter a key that the
// reporting client runs at every report. A warm-up thread fetches the slow facts early.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

using StableParams = std::map<std::string, std::string>;
using VolatileParams = std::map<std::string, std::function<std::string()>>;

namespace param {

// The 18 stable keys (existing keys are overwritten); the device identifier also goes to the
// registry as "svid".
void InitStableParams(StableParams& params);
// The 33 getters. Each may run on any thread, several at once, and never throws.
void InitVolatileParams(VolatileParams& params);

// What the warm-up thread records of virtualisation: "HyperVState" when the hypervisor fact is
// known (hypervisor 0 or 1; -1 unknown), and "VtState": 1 under a hypervisor, else 1 when the
// processor supports VT (cpu_support 1; -1 for an unknown vendor, which records nothing) and
// the firmware has it on.
void RecordVirtualizationState(int32_t hypervisor, int32_t cpu_support, bool firmware_vt);

}  // namespace param

// The warm-up thread's body: half a second after its start, the device-library identifier, the
// virtualisation state (not on Windows 7) and the OpenGL facts, so that later reports find them
// cached or stored.
void PrefetchReportParams();
// At shut-down: the warm-up takes no further step; waits at most `wait` for a step under way.
void StopReportWarmUp(std::chrono::milliseconds wait);
