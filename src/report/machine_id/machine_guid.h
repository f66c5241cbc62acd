// The machine GUID shared by the running instances of the program through its shared section
// ".ZKGuid": a state word (0 not generated, 255 being generated, 1 ready) and the 16 bytes at
// offset 16. The first instance generates it; the others take it from there.
#pragma once

#include <array>
#include <cstdint>

#include "src/report/machine_id/seq_id_generator.h"

namespace ZKMacID {

inline constexpr uint32_t kGuidNotGenerated = 0;
inline constexpr uint32_t kGuidGenerating = 255;
inline constexpr uint32_t kGuidReady = 1;

struct MachineGuid {
  Guid bytes{};
  bool generated_here = false;  // this process ran the generation
};

// The GUID from the shared section, generating it when no instance has. The generation runs
// under a lock of the section that the system frees when its holder dies, so an instance that
// dies while generating (the state word left at 255) holds up no one: the next holder generates
// again. Without a section (it cannot be made) the GUID is generated for this process alone.
MachineGuid ObtainMachineGuid();

}  // namespace ZKMacID
