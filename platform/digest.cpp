// Digests over the crypto library's EVP interface; files are read in 64 KiB blocks.
#include "platform/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace platform {
namespace {

// Computes MD5 or SHA-256 through one reusable context and renders it as hex. The one-shot helpers
// each build a Digest, feed it with Update and pass the raw bytes of Final to HexText. The path
// overload opens the file and leaves the reading to the descriptor overload.
const EVP_MD* Algorithm(DigestKind kind) { return kind == DigestKind::kMd5 ? EVP_md5() : EVP_sha256(); }

}  // namespace

Digest::Digest(DigestKind kind) : md_(Algorithm(kind)), ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || !md_ || EVP_DigestInit_ex(ctx_.get(), md_, nullptr) != 1)
    throw std::runtime_error("the digest is not available");
}

void Digest::Update(const void* data, size_t size) {
  // An empty view may hold a null pointer, so a size of 0 does not reach the library.
  if (size > 0) EVP_DigestUpdate(ctx_.get(), data, size);
}

std::string Digest::Final() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &size);
  // Finalising ends the context's use, so it is initialised again with the same algorithm for the
  // next message.
  EVP_DigestInit_ex(ctx_.get(), md_, nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string DigestHex(DigestKind kind, std::string_view bytes, HexCase letters) {
  Digest digest(kind);
  digest.Update(bytes.data(), bytes.size());
  return HexText(digest.Final(), letters);
}

std::optional<std::string> FileDigestHex(DigestKind kind, int fd, HexCase letters) {
  Digest digest(kind);
  std::vector<char> block(64 * 1024);
  off_t offset = 0;
  for (;;) {
    // Reading at an explicit offset ignores the descriptor's file position and leaves it unmoved;
    // an interrupted read is repeated at the same offset.
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    // A read that stopped short of the end is a failure, never a digest of part of the file.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    digest.Update(block.data(), static_cast<size_t>(n));
    offset += n;
  }
  return HexText(digest.Final(), letters);
}

std::optional<std::string> FileDigestHex(DigestKind kind, const std::filesystem::path& file, HexCase letters) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> hex = FileDigestHex(kind, fd, letters);
  ::close(fd);
  return hex;
}

}  // namespace platform
