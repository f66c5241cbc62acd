// RSA keys of the collector over OpenSSL's EVP interface.
#include "tools/velmora-collector/collector_keys.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "foundation/base64.h"
#include "platform/file_replace.h"
#include "platform/hex_text.h"
#include "src/report/session_keys.h"

namespace collector {
namespace {

// BIO_get_mem_data hands out a pointer into the BIO's own buffer, which has no terminating zero to
// rely on. Copying by explicit length gives the caller text that outlives the BIO.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

CollectorKeys CollectorKeys::LoadOrMake(const std::filesystem::path& file) {
  CollectorKeys keys;
  std::error_code ec;
  // An empty path never reaches the disk: the pair then lives only in memory and differs on each
  // run.
  if (!file.empty() && std::filesystem::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), {});
    // The BIO reads `pem` in place, so the string has to stay alive and unchanged until the key is
    // parsed.
    openssl_handles::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    keys.key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A PEM file may parse and still hold another kind of key, such as an EC one. Unwrap sets RSA
    // padding, so such a key is refused here.
    if (!keys.key_ || EVP_PKEY_get_base_id(keys.key_.get()) != EVP_PKEY_RSA)
      throw std::runtime_error("no RSA private key in " + file.string());
  } else {
    keys.key_.reset(EVP_RSA_gen(1024));
    if (!keys.key_) throw std::runtime_error("cannot make an RSA key");
    if (!file.empty()) {
      openssl_handles::BioPtr bio(BIO_new(BIO_s_mem()));
      if (!PEM_write_bio_PrivateKey(bio.get(), keys.key_.get(), nullptr, nullptr, 0, nullptr, nullptr))
        throw std::runtime_error("cannot write the private key");
      if (platform::ReplaceFileContents(file, BioText(bio.get()), {.mode = 0600}) != 0)
        throw std::runtime_error("cannot write " + file.string());
    }
  }
  // Both branches meet here. The public PEM is derived from the private key in hand, so the two
  // match whether the key was loaded or made.
  openssl_handles::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PUBKEY(bio.get(), keys.key_.get())) throw std::runtime_error("cannot write the public key");
  keys.public_pem_ = BioText(bio.get());
  return keys;
}

std::optional<std::string> CollectorKeys::Unwrap(std::string_view wrapped_base64) const {
  const std::optional<std::string> wrapped = Base64Decode(wrapped_base64);
  // DecodePackage passes an empty string when the header carries no wrapped key; that ends here,
  // before OpenSSL is involved.
  if (!wrapped || wrapped->empty()) return std::nullopt;
  openssl_handles::KeyContextPtr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(wrapped->data());
  size_t size = 0;
  // With a null output this call only reports the room needed, 128 bytes for a 1024-bit key. The
  // second call stores the true length in `size`, for example 16, and the resize cuts the string
  // to it. The length is not judged here: DecodePackage insists on 16.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, wrapped->size()) != 1) return std::nullopt;
  std::string out(size, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in, wrapped->size()) != 1)
    return std::nullopt;
  out.resize(size);
  return out;
}

FallbackPair MakeFallbackPair(const CollectorKeys& keys) {
  // Eight bytes become 16 hex digits, the length DecodePackage demands of a session key. The
  // digits themselves are wrapped, not the eight bytes behind them.
  unsigned char random[8];
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no randomness for the fallback key");
  const std::string_view bytes(reinterpret_cast<const char*>(random), sizeof random);
  const std::string hex = platform::HexText(bytes, platform::HexCase::kLower);
  FallbackPair pair{hex, RsaEncryptToBase64(hex, keys.public_pem())};
  if (pair.wrapped.empty()) throw std::runtime_error("cannot wrap the fallback key");
  return pair;
}

}  // namespace collector
