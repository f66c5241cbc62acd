// Segments over the platform's named sections.
#include "ipc/channel/shm.h"

#include <cstdint>
#include <cstdio>

#include "platform/file_mapping.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace shm {

// Creates or opens named sections and maps them into this process on demand. An id starts with
// just its mapping, gets its view and real size from the first get_mem, and ends in release;
// handle runs these steps in order and caches the results. Pointers to the view are dead once the
// id is released.
id acquire(const char* name, size_t size, bool global) {
  if (name == nullptr || *name == '\0') {
    std::fprintf(stderr, "fail acquire: name is empty\n");
    return nullptr;
  }
  if (size > UINT32_MAX) {  // sections are made with a 32-bit size: never a size cut short
    std::fprintf(stderr, "fail CreateFileMapping/OpenFileMapping[%d]: %s\n", static_cast<int>(platform::kErrorInvalidParameter),
                 name);
    return nullptr;
  }
  const std::string kernel_name = std::string(global ? "Global" : "Local") + "\\__IPC_SHM__" + name;
  auto mapping = platform::FileMapping::Create(platform::Utf8ToUtf16(kernel_name), size);
  if (!mapping) {
    std::fprintf(stderr, "fail CreateFileMapping/OpenFileMapping[%d]: %s\n",
                 static_cast<int>(platform::GetLastError()), name);
    return nullptr;
  }
  auto* info = new id_info;
  info->mapping = std::move(mapping);
  info->size = size;
  return info;
}

void* get_mem(id i, size_t* size) {
  if (i == nullptr) {
    std::fprintf(stderr, "fail get_mem: invalid id (null)\n");
    return nullptr;
  }
  // A failed mapping leaves mem null, so a later call tries again.
  if (i->mem == nullptr) {
    if (!i->mapping) {
      std::fprintf(stderr, "fail to_mem: invalid id (h = null)\n");
      return nullptr;
    }
    i->mem = i->mapping->view();
    i->size = i->mapping->view_size();
  }
  if (size) *size = static_cast<size_t>(i->size);
  return i->mem;
}

int release(id i) {
  if (i == nullptr) {
    std::fprintf(stderr, "fail release: invalid id (null)\n");
    return -1;
  }
  if (!i->mapping) std::fprintf(stderr, "fail release: invalid id (h = null)\n");
  delete i;  // the mapping's view goes with its holder
  return 0;
}

bool handle::acquire(const char* name, size_t size) { return acquire(name, size, global_); }

bool handle::acquire(const char* name, size_t size, bool global) {
  // Comes first because it frees the old id, which would leak once id_ is overwritten, and clears
  // name_, which is set below.
  release();
  global_ = global;
  name_ = name ? name : "";
  id_ = shm::acquire(name, size, global_);
  if (id_ == nullptr) return false;
  // If mapping fails, the id stays held until release or the next acquire frees it.
  mem_ = get_mem(id_, &size_);
  return mem_ != nullptr;
}

void handle::release() {
  // An empty holder, such as one released before its destructor runs, skips the call and so prints
  // no failure line.
  if (id_) shm::release(id_);
  id_ = nullptr;
  mem_ = nullptr;
  size_ = 0;
  name_.clear();
}

}  // namespace shm
