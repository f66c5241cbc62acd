// A throw-away certificate authority made at start: its CA certificate for the clients to trust
// and a server certificate for 127.0.0.1 and localhost signed by it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace devserver {

struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct CertAuthority {
  KeyPtr ca_key;
  CertPtr ca_cert;
  KeyPtr server_key;
  CertPtr server_cert;
};

// Makes a fresh CA and server certificate (EC P-256, valid from an hour ago for 30 days).
// Throws std::runtime_error with OpenSSL's reason when a step fails.
CertAuthority MakeCertAuthority();

// Writes the CA certificate as PEM (atomically: a temporary file renamed over the target).
void WriteCaPem(const CertAuthority& ca, const std::filesystem::path& file);

}  // namespace devserver
