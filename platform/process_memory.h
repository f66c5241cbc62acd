// Another process's address space as VirtualQueryEx walks it (region by region, from
// /proc/<id>/maps), and the file of its main module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

inline constexpr uint32_t kMemCommit = 0x1000;
inline constexpr uint32_t kMemReserve = 0x2000;
inline constexpr uint32_t kMemPrivate = 0x20000;
inline constexpr uint32_t kMemMapped = 0x40000;
inline constexpr uint32_t kMemImage = 0x1000000;
inline constexpr uint32_t kPageNoAccess = 0x01;
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;
inline constexpr uint32_t kPageWriteCopy = 0x08;
inline constexpr uint32_t kPageExecuteRead = 0x20;
inline constexpr uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr uint32_t kPageExecuteWriteCopy = 0x80;

// One mapped region. A private file mapping counts as image memory (its writable pages are
// write-copy), a shared one as a mapped view, an anonymous one as private memory; a region with
// no access at all is reserved, not committed.
struct MemoryRegion {
  uint64_t base = 0;
  uint64_t size = 0;
  uint32_t state = kMemCommit;
  uint32_t type = kMemPrivate;
  uint32_t protect = kPageReadWrite;
};

// The regions in address order; empty when the process is gone or its map cannot be read.
std::vector<MemoryRegion> QueryMemoryRegions(uint32_t process_id);

// The host file of the process's executable; nothing when it cannot be read.
std::optional<std::filesystem::path> ProcessImagePath(uint32_t process_id);

}  // namespace platform
