// Message digests over the crypto library (MD5, SHA-256): streamed, of a buffer or of a file, as
// bytes or as hex text. The one digest helper of the program.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hex_text.h"
#include "platform/openssl_handles.h"

namespace platform {

enum class DigestKind { kMd5, kSha256 };

// A streamed digest; Final gives the digest's bytes and starts afresh.
class Digest {
 public:
  // Throws std::runtime_error when the crypto library cannot make the algorithm.
  explicit Digest(DigestKind kind);
  void Update(const void* data, size_t size);
  std::string Final();

 private:
  const EVP_MD* md_;
  openssl_handles::DigestPtr ctx_;
};

std::string DigestHex(DigestKind kind, std::string_view bytes, HexCase letters);

// Of all bytes of the open file from its start; nothing when a read fails (a folder, an I/O error).
std::optional<std::string> FileDigestHex(DigestKind kind, int fd, HexCase letters);
// Of the file at the host path (a link is followed); nothing when it cannot be opened or read to
// its end.
std::optional<std::string> FileDigestHex(DigestKind kind, const std::filesystem::path& file, HexCase letters);

}  // namespace platform
