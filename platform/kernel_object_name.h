// Where a named kernel object (mutex, semaphore, event, shared memory) lives on the host:
// <root>/kobj/global/<kind>.<name> for "Global\" names, <root>/kobj/session-<id>/ otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class KernelObjectKind { kSharedMemory, kMutex, kSemaphore, kEvent };

struct KernelObjectLocation {
  std::filesystem::path file;  // the object's file
  bool global = false;         // in the Global\ namespace (mode 0660) or a session's (0600)
};

// Splits off the "Global\" or "Local\" prefix (none means Local) and encodes the rest: every byte
// of its UTF-8 form outside A-Z a-z 0-9 . _ - becomes %XX, so no name can leave its folder.
// Creates the namespace folder.
KernelObjectLocation LocateKernelObject(std::u16string_view name, KernelObjectKind kind);

// The encoding alone ("a b" -> "a%20b").
std::string EncodeKernelObjectName(std::string_view utf8_name);

// The file mode for objects of a namespace.
inline constexpr unsigned kSessionObjectMode = 0600;
inline constexpr unsigned kGlobalObjectMode = 0660;

}  // namespace platform
