// The installer's code signature: a block that velmora-sign puts between a program's bytes and
// its stamped install JSON, and the check that stands in for the platform's trust verification.
//
// File: [program bytes][signer key][signature][footer][install JSON block + 40-byte trailer]?
// Footer (32 bytes, little-endian): "VLMRSIG1", u64 program length, u32 key length,
// u32 signature length, u32 version 1, u32 0. The key is the signer's public key (DER
// SubjectPublicKeyInfo, RSA or EC); the signature is SHA-256 over the program bytes alone, so
// the install JSON can be stamped after signing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/held_file.h"

enum class SignatureCheck {
  kTrusted,          // verifies, and its signer is one of the trusted ones
  kUnsigned,         // no signature block
  kMalformed,        // a block whose lengths or key cannot be read
  kUntrustedSigner,  // a valid key that no trusted signer matches
  kBadSignature,     // the program bytes are not what was signed
  kUnreadable,       // the file could not be read
};

std::string_view SignatureCheckText(SignatureCheck check);

// Checks the open file against the trusted public keys (PEM texts).
SignatureCheck VerifyProgramSignature(const platform::HeldFile& file, const std::vector<std::string>& trusted_pems);

// The trusted public keys of the deployment settings: "trusted_signers" is one entry or a JSON
// array of them, each a PEM text or the name of a PEM file (a Windows path, a host path, or a
// path relative to the machine root). Entries that cannot be read are skipped.
std::vector<std::string> TrustedSignerPems();

// The signed form of a file's bytes: any earlier signature block is replaced, a stamped install
// JSON stays at the end. Empty with *error set when the key cannot be used.
std::optional<std::string> SignProgram(std::string_view file_bytes, std::string_view private_key_pem,
                                       std::string* error);

// A new EC P-256 key pair as PEM texts (private, public), for velmora-sign's keygen.
std::optional<std::pair<std::string, std::string>> GenerateSigningKey();
