// Memory facts from the machine profile and the host.
#include "platform/memory_status.h"

#include <unistd.h>

#include "platform/machine_profile.h"

namespace platform {

std::optional<uint64_t> PhysicallyInstalledMemoryKiB() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("installed_memory_kib"); it != profile.end() && it->is_number_unsigned())
    return it->get<uint64_t>();
  return std::nullopt;
}

uint64_t TotalPhysicalMemoryBytes() {
  const nlohmann::json profile = MachineProfile();
  if (auto it = profile.find("total_memory_bytes"); it != profile.end() && it->is_number_unsigned())
    return it->get<uint64_t>();
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
}

}  // namespace platform
