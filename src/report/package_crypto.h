// The package's protection as the report host reads it: gzip (zlib, window bits 31), then
// AES-128-CBC with PKCS#7 padding whose key and IV are both the 16 ASCII bytes of the session
// key's text. Reusing the key as IV is weak, but the host decrypts exactly this way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// gzip of the bytes at the default level (one pass, output in 16 KiB pieces).
std::optional<std::string> GzipCompress(std::string_view plain);
// The first gzip member, which must be complete; nothing when it is not, or when it would
// inflate to more than max_output bytes. Bytes after the member (the cipher padding) are ignored.
std::optional<std::string> GzipDecompress(std::string_view gzip, size_t max_output);

// gzip, padded to the next multiple of 16 strictly above its length, encrypted under the key.
std::optional<std::string> CompressAndEncrypt(std::string_view plain, std::string_view session_key);
// Decrypted without removing the padding, then inflated; nothing when the length is not whole
// blocks or the gzip member is bad, cut short or larger than max_output.
std::optional<std::string> DecryptAndDecompress(std::string_view encrypted, std::string_view session_key,
                                                size_t max_output);
