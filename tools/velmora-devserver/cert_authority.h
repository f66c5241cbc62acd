// A throw-away certificate authority made at start: its CA certificate for the clients to trust
// and a server certificate for 127.0.0.1 and localhost signed by it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/openssl_handles.h"

namespace devserver {

using KeyPtr = openssl_handles::KeyPtr;
using CertPtr = openssl_handles::CertPtr;

struct CertAuthority {
  KeyPtr ca_key;
  CertPtr ca_cert;
  KeyPtr server_key;
  CertPtr server_cert;
};

// Makes a fresh CA and server certificate (EC P-256, valid from an hour ago for 30 days).
// Throws std::runtime_error with OpenSSL's reason when a step fails.
CertAuthority MakeCertAuthority();

// Writes the CA certificate as PEM, replacing the file in one step.
void WriteCaPem(const CertAuthority& ca, const std::filesystem::path& file);

}  // namespace devserver
