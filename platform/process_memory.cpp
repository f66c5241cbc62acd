// Memory regions from the kernel's per-process map.
#include "platform/process_memory.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace platform {

// Turns what the kernel reports about a process into Windows terms. Each line of its maps file
// becomes one region, whose type comes from the inode and the sharing flag and whose protection
// comes from the type and the access letters; the executable path is read from the exe link.
std::vector<MemoryRegion> QueryMemoryRegions(uint32_t process_id) {
  std::vector<MemoryRegion> regions;
  std::ifstream in("/proc/" + std::to_string(process_id) + "/maps");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    uint64_t inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode) || perms.size() < 4) continue;
    const size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    MemoryRegion r;
    r.base = std::stoull(range.substr(0, dash), nullptr, 16);
    // The end address is exclusive, so 00400000-00452000 gives base 0x400000 and size 0x52000.
    r.size = std::stoull(range.substr(dash + 1), nullptr, 16) - r.base;
    const bool read = perms[0] == 'r', write = perms[1] == 'w', exec = perms[2] == 'x', shared = perms[3] == 's';
    r.type = inode == 0 ? kMemPrivate : shared ? kMemMapped : kMemImage;
    if (!read && !write && !exec) {
      r.state = kMemReserve;
      r.protect = kPageNoAccess;
    } else if (write) {
      // Writes to a private file mapping never reach the file, hence write-copy: rw-p with an
      // inode gives kPageWriteCopy, without one kPageReadWrite.
      const bool copy = r.type == kMemImage;
      r.protect = exec ? (copy ? kPageExecuteWriteCopy : kPageExecuteReadWrite) : (copy ? kPageWriteCopy : kPageReadWrite);
    } else {
      r.protect = exec ? kPageExecuteRead : kPageReadOnly;
    }
    regions.push_back(r);
  }
  return regions;
}

std::optional<std::filesystem::path> ProcessImagePath(uint32_t process_id) {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(process_id) + "/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace platform
