// Process lookup by name over the platform's process snapshot.
#include "foundation/process_finder.h"

#include "platform/process_list.h"

// Turns the process ids that the snapshot lists under a name into open handles, or gives just the
// first id. An id that Open cannot turn into a handle is skipped, so the vector can be shorter
// than the id list, or empty.
std::vector<platform::Process> OpenProcessesByName(std::u16string_view exe_name) {
  std::vector<platform::Process> handles;
  for (uint32_t id : platform::FindProcessesByExeName(exe_name)) {
    if (std::optional<platform::Process> p = platform::Process::Open(id)) handles.push_back(std::move(*p));
  }
  return handles;
}

uint32_t FindProcessIdByName(std::u16string_view exe_name) {
  const std::vector<uint32_t> ids = platform::FindProcessesByExeName(exe_name);
  return ids.empty() ? 0 : ids.front();
}
