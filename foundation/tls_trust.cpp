// Loading the deployment CA into an OpenSSL trust store.
#include "foundation/tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

#include "foundation/deployment_settings.h"
#include "platform/openssl_handles.h"

bool TrustDeploymentCa(void* ssl_ctx) {
  const auto file = deployment::GetFile(deployment::kCaFile);
  if (!file) return true;
  std::FILE* in = std::fopen(file->c_str(), "rb");
  if (!in) return false;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  while (const openssl_handles::CertPtr cert{PEM_read_X509(in, nullptr, nullptr, nullptr)}) {
    // A certificate the store already holds counts as added.
    X509_STORE_add_cert(store, cert.get());
    ++added;
  }
  std::fclose(in);
  ERR_clear_error();  // the read that found no further certificate left its error behind
  return added > 0;
}
