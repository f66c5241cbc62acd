// The session pair over OpenSSL's random generator and RSA public encryption.
#include "src/report/session_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <mutex>

#include "foundation/base64.h"
#include "foundation/deployment_settings.h"
#include "src/report/codec/request_messages.h"
#include "foundation/openssl_handles.h"

// Builds the session pair from random bytes: they become hex text, that text is encrypted under
// the PEM key, and both halves are stored together once the wrapped one has passed its length
// check. A failure travels upward as an empty string, then as false.
std::string RsaEncryptToBase64(std::string_view text, std::string_view public_key_pem) {
  const openssl_handles::BioPtr bio(BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())));
  if (!bio) return {};
  const openssl_handles::KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return {};
  const openssl_handles::KeyContextPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    return {};
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = 0;
  // With a null output this call only reports how large the buffer must be; the second call writes
  // the bytes and sets the actual length, which the resize applies.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, text.size()) != 1) return {};
  std::string out(size, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in, text.size()) != 1)
    return {};
  out.resize(size);
  return Base64Encode(out);
}

bool MakeSessionKey(std::string_view public_key_pem, SessionKeys* pair) {
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) return false;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X%02X%02X", random[0], random[1], random[2], random[3],
                random[4], random[5], random[6], random[7]);
  std::string wrapped = RsaEncryptToBase64(hex, public_key_pem);
  // An empty string from a failed encryption is refused here too. A 1024-bit key gives 128 bytes,
  // so 43 Base64 groups or 172 characters; a 2048-bit key would give 344.
  if (wrapped.size() != kWrappedKeyChars) return false;
  pair->key = hex;
  pair->wrapped_key = std::move(wrapped);
  return true;
}

const SessionKeys& GetSessionKeys() {
  static SessionKeys pair;
  static std::once_flag once;
  std::call_once(once, [] {
    // The fallback goes in first because MakeSessionKey writes to the pair only on success, so its
    // result can be ignored and the two halves never come from different sources.
    pair.key = deployment::Get(deployment::kReportFallbackKey);
    pair.wrapped_key = deployment::Get(deployment::kReportFallbackWrappedKey);
    MakeSessionKey(deployment::ReportPublicKeyPem(), &pair);
  });
  return pair;
}
