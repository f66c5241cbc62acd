// Named shared-memory segments of the channel library, in the Global or the session namespace.
// Failures are a null/false result plus one line on the standard error stream; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class FileMapping;
}

namespace shm {

// One acquired mapping; owned by exactly one holder.
struct id_info {
  std::unique_ptr<platform::FileMapping> mapping;
  void* mem = nullptr;
  uint64_t size = 0;  // asked at acquire; the mapped region's size once mapped
};
using id = id_info*;

// Creates the section "Global\__IPC_SHM__<name>" (or "Local\...") or opens it when a peer made it
// already (then it keeps its own size). Null on failure. The id has no view until get_mem.
id acquire(const char* name, size_t size, bool global);
// Maps the whole section on the first call, then returns the cached view; null on failure.
// `size` (when given) receives the mapped region's size, a whole number of pages.
void* get_mem(id i, size_t* size);
// Unmaps, closes and frees; -1 for a null id.
int release(id i);

// A named segment as the rest of the library holds it.
class handle {
 public:
  handle() = default;
  handle(const char* name, size_t size, bool global) { acquire(name, size, global); }
  ~handle() { release(); }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;

  // Releases what it holds, then acquires and maps `name`; `global` defaults to the flag it has
  // (true for a fresh holder). True when a view is mapped.
  bool acquire(const char* name, size_t size);
  bool acquire(const char* name, size_t size, bool global);
  void release();

  void* get() const { return mem_; }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }
  bool global() const { return global_; }
  bool valid() const { return mem_ != nullptr; }

 private:
  bool global_ = true;
  id id_ = nullptr;
  void* mem_ = nullptr;
  size_t size_ = 0;
  std::string name_;
};

}  // namespace shm
