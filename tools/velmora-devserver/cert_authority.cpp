// Certificate making with libcrypto: a self-signed CA and a leaf for the loopback names.
#include "tools/velmora-devserver/cert_authority.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "platform/file_replace.h"
#include "platform/openssl_handles.h"

namespace devserver {
namespace {

// Makes a two-level certificate chain in memory and writes its root as PEM. One routine builds
// both certificates: without an issuer the certificate names itself and gets the CA extensions,
// with one it gets the server extensions and the issuer's name. The CA has to exist first, because
// the server certificate takes its issuer name, key identifier and signature from it. A generation
// step that is found to fail throws with the earliest queued OpenSSL error.
[[noreturn]] void Fail(const char* what) {
  char reason[256] = "";
  ERR_error_string_n(ERR_get_error(), reason, sizeof(reason));
  throw std::runtime_error(std::string(what) + ": " + reason);
}

KeyPtr MakeKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Fail("key generation");
  return key;
}

// The context ties value to both certificates, so "hash" and "keyid" can be worked out from their
// keys; the subject's public key must be set before this is called.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Fail("certificate extension");
  // The certificate takes its own copy, which is why ext is freed here; -1 appends it after the
  // others.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr MakeCert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  if (!cert) Fail("certificate");
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof(serial));
  // With the top bit clear the serial stays positive in 16 DER bytes, with no extra leading zero
  // byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("velmora-devserver"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                             -1, 0);
  // A self-signed certificate copies its own subject as issuer, so the name entries must be in
  // place by now.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients check the host against these names, so an address missing here fails verification
    // even if it is the common name.
    AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Needs a subject key identifier in the issuer, which the CA branch below adds.
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  }
  // The signature covers all fields and extensions, so nothing may be changed after it.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) Fail("certificate signing");
  return cert;
}

}  // namespace

CertAuthority MakeCertAuthority() {
  CertAuthority ca;
  ca.ca_key = MakeKey();
  ca.ca_cert = MakeCert(ca.ca_key.get(), "velmora-devserver CA", nullptr, ca.ca_key.get());
  ca.server_key = MakeKey();
  ca.server_cert = MakeCert(ca.server_key.get(), "127.0.0.1", ca.ca_cert.get(), ca.ca_key.get());
  return ca;
}

void WriteCaPem(const CertAuthority& ca, const std::filesystem::path& file) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  const openssl_handles::BioPtr pem(BIO_new(BIO_s_mem()));
  char* text = nullptr;
  if (!pem || PEM_write_bio_X509(pem.get(), ca.ca_cert.get()) != 1)
    throw std::runtime_error("cannot write " + file.string());
  // text points into the BIO's own buffer and has no closing NUL, so it is used with its size and
  // only while pem lives.
  const long size = BIO_get_mem_data(pem.get(), &text);
  if (platform::ReplaceFileContents(file, std::string_view(text, static_cast<size_t>(size))) != 0)
    throw std::runtime_error("cannot write " + file.string());
}

}  // namespace devserver
