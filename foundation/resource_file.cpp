// Resource-to-file over the platform's resource table and file replacement.
#include "foundation/resource_file.h"

#include "platform/digest.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

// Copies a resource's bytes to a file, or hashes them so that such a copy can be compared with its
// source. Both functions get the bytes from FindResource. The write returns success both for a
// finished file and for nothing to write, so 0 alone does not prove that the file exists.
uint32_t WriteResourceToFile(platform::ModuleHandle module, uint16_t resource_id, std::u16string_view path,
                             std::u16string_view resource_type) {
  if (!module || resource_id == 0 || path.empty() || resource_type.empty()) return platform::kErrorSuccess;
  const auto host = platform::ToHostPath(path);
  if (!host) return platform::kErrorInvalidName;
  platform::EnsureFolder(platform::ToWindowsPath(host->parent_path()));  // a failure shows at the write
  const auto bytes = platform::FindResource(module, resource_type, resource_id);
  // The folder was ensured before this lookup, so a missing resource writes no file but can leave
  // a new folder.
  if (!bytes || bytes->empty()) return platform::kErrorSuccess;
  return platform::ReplaceFileContents(*host, *bytes);
}

std::string ResourceSha256(platform::ModuleHandle module, std::u16string_view resource_type, uint16_t resource_id) {
  const auto bytes = platform::FindResource(module, resource_type, resource_id);
  if (!bytes) return {};
  // An empty resource still gets a digest, that of zero bytes; only a missing one gives the empty
  // string.
  return platform::DigestHex(platform::DigestKind::kSha256,
                             std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                             platform::HexCase::kLower);
}
