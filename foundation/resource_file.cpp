// Resource-to-file over the platform's resource table and file replacement.
#include "foundation/resource_file.h"

#include <openssl/evp.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_replace.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

uint32_t WriteResourceToFile(platform::ModuleHandle module, uint16_t resource_id, std::u16string_view path,
                             std::u16string_view resource_type) {
  if (!module || resource_id == 0 || path.empty() || resource_type.empty()) return platform::kErrorSuccess;
  const auto host = platform::ToHostPath(path);
  if (!host) return platform::kErrorInvalidName;
  std::error_code ec;
  std::filesystem::create_directories(host->parent_path(), ec);  // a failure shows at the write
  const auto bytes = platform::FindResource(module, resource_type, resource_id);
  if (!bytes || bytes->empty()) return platform::kErrorSuccess;
  return platform::ReplaceFileContents(*host, *bytes);
}

std::string ResourceSha256(platform::ModuleHandle module, std::u16string_view resource_type, uint16_t resource_id) {
  const auto bytes = platform::FindResource(module, resource_type, resource_id);
  if (!bytes) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes->data(), bytes->size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}
