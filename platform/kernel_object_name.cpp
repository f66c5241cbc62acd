// Naming of kernel-object files under kobj/.
#include "platform/kernel_object_name.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/ascii_case.h"
#include "platform/hex_text.h"
#include "platform/machine_profile.h"
#include "platform/machine_root.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// Turns an object's name into a host path: the namespace prefix picks the folder, the kind starts
// the file name and the encoded rest of the name ends it. With the kind in the file name, a mutex
// and an event of the same name get separate files.
const char* KindPrefix(KernelObjectKind kind) {
  switch (kind) {
    case KernelObjectKind::kSharedMemory: return "shm";
    case KernelObjectKind::kMutex: return "mutex";
    case KernelObjectKind::kSemaphore: return "sem";
    case KernelObjectKind::kEvent: return "event";
  }
  return "obj";
}

}  // namespace

std::string EncodeKernelObjectName(std::string_view name) {
  return PercentEncode(name, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

KernelObjectLocation LocateKernelObject(std::u16string_view name, KernelObjectKind kind) {
  KernelObjectLocation loc;
  if (StartsWithIgnoringAsciiCase(name, u"Global\\")) {
    loc.global = true;
    name.remove_prefix(7);
  } else if (StartsWithIgnoringAsciiCase(name, u"Local\\")) {
    name.remove_prefix(6);
  }
  const std::filesystem::path folder =
      MachineRoot() / "kobj" / (loc.global ? std::string("global") : "session-" + std::to_string(SessionId()));
  std::error_code ec;
  // create_directories answers true only when it made the folder, so an existing folder keeps the
  // mode it has.
  if (std::filesystem::create_directories(folder, ec)) ::chmod(folder.c_str(), loc.global ? 0770 : 0700);
  // A mutex named "Global\My App" becomes kobj/global/mutex.My%20App; a further backslash in the
  // name would turn into %5C.
  loc.file = folder / (std::string(KindPrefix(kind)) + "." + EncodeKernelObjectName(Utf16ToUtf8(name)));
  return loc;
}

}  // namespace platform
