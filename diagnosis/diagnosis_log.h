// "diagnosis.log", the first file of the diagnosis package: a snapshot of the machine and of
// the product's state (processor, Windows, display adapters, versions, device id and channel,
// the processor and memory use of the product's processes and of the system).
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"

// Writes the folder's (a Windows path) "diagnosis.log", replacing one that is there. Failures
// leave the file short or absent.
void WriteDiagnosisLog(const std::u16string& folder);

// Percent of the machine's processor time the process used over its sampler's last window; -1
// for process id 0 or when no value came after three tries (250 ms apart). Callers take turns.
int32_t GetProcessCpuUsage(uint32_t process_id);

// KiB of the process's committed private memory and writable image memory.
uint64_t GetProcessPrivateMemoryKB(const platform::Process& process);
