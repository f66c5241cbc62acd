// Whether the product's image folder lies on a solid-state drive, kept in the registry as
// "VDIImageDiscType" so that each run first sees what the previous run found.
#pragma once

#include <cstdint>

// Works the answer out (a disk scan) and writes it: 1 on a solid-state drive, else 0.
void DetectImageDiskType();

// The stored answer, 0 when none is stored yet. The first call of the process starts
// DetectImageDiskType on a detached thread and does not wait for it.
int32_t GetImageDiskType();
