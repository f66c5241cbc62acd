// The process's session key: 16 hex characters whose ASCII bytes key the package cipher, and
// their RSA PKCS#1 v1.5 wrapping under the report host's public key in Base64 (172 characters
// for the host's 1024-bit key, which is the only size the host takes). Made once; the
// deployment's fallback pair stands in while none can be made.
#pragma once

#include <string>
#include <string_view>

struct SessionKeys {
  std::string wrapped_key;  // Base64, 172 characters
  std::string key;          // 16 hexadecimal characters
};

// The pair of this process, made on first use (concurrent first callers wait for it).
const SessionKeys& GetSessionKeys();

// A fresh pair: 8 random bytes as 16 upper-case hex digits, wrapped under the PEM public key.
// False (the pair untouched) when no randomness comes or the wrapping is not 172 characters.
bool MakeSessionKey(std::string_view public_key_pem, SessionKeys* pair);

// RSA PKCS#1 v1.5 encryption of the text's bytes under a SubjectPublicKeyInfo PEM key, in
// Base64; empty when the key cannot be read or the encryption fails.
std::string RsaEncryptToBase64(std::string_view text, std::string_view public_key_pem);
