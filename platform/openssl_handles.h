// Owners of the OpenSSL objects made across the program: keys, key and cipher contexts, digests,
// memory streams, certificates.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace openssl_handles {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, KeyContextFree>;
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;
using DigestPtr = std::unique_ptr<EVP_MD_CTX, DigestFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

}  // namespace openssl_handles
