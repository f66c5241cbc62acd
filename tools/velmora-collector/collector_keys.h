// The collector's RSA key pair (made fresh, or loaded from and kept in a file), the unwrapping of
// a package's session key, and a fallback session pair wrapped under the public key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/openssl_handles.h"

namespace collector {

class CollectorKeys {
 public:
  // Loads the private key from `file` when it exists; else makes a 1024-bit pair (the size the
  // clients wrap for) and, when `file` is named, writes the private key there (mode 0600).
  // Throws std::runtime_error when a step fails.
  static CollectorKeys LoadOrMake(const std::filesystem::path& file);

  // The public key as SubjectPublicKeyInfo PEM.
  const std::string& public_pem() const { return public_pem_; }
  // The 16 characters of a session key from its Base64 RSA wrapping; nothing when it does not unwrap.
  std::optional<std::string> Unwrap(std::string_view wrapped_base64) const;

 private:
  openssl_handles::KeyPtr key_;
  std::string public_pem_;
};

// A fresh 16-character lower-case hex key and its wrapping under the public key.
struct FallbackPair {
  std::string key;
  std::string wrapped;
};
FallbackPair MakeFallbackPair(const CollectorKeys& keys);

}  // namespace collector
