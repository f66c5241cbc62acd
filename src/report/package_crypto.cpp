// gzip through zlib and AES-128-CBC through OpenSSL's EVP interface.
#include "src/report/package_crypto.h"

#include <openssl/evp.h>
#include <zlib.h>

#include "foundation/openssl_handles.h"


namespace {

constexpr size_t kPiece = 16 * 1024;
constexpr size_t kBlock = 16;

// key = IV = the 16 bytes of the session key's text; encryption adds the PKCS#7 padding.
std::optional<std::string> AesCbc(std::string_view input, std::string_view session_key, bool encrypt) {
  if (session_key.size() != kBlock) return std::nullopt;
  if (!encrypt && input.size() % kBlock != 0) return std::nullopt;
  const openssl_handles::CipherPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const auto* key = reinterpret_cast<const unsigned char*>(session_key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, key, encrypt ? 1 : 0) != 1) return std::nullopt;
  // The padding of a reply is neither checked nor removed: gzip ends the data by itself.
  if (!encrypt) EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::string out(input.size() + kBlock, '\0');
  int written = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                       reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1)
    return std::nullopt;
  if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(written + tail));
  return out;
}

// One deflate state per thread, reset for each package: making a fresh one (a quarter of a
// mebibyte) per package costs more than compressing the package.
class Deflater {
 public:
  Deflater() { ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::optional<std::string> Compress(std::string_view plain) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return std::nullopt;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream_.avail_in = static_cast<uInt>(plain.size());
    std::string out;
    int rc = Z_OK;
    do {
      char piece[kPiece];
      stream_.next_out = reinterpret_cast<Bytef*>(piece);
      stream_.avail_out = kPiece;
      rc = deflate(&stream_, Z_FINISH);
      if (rc == Z_STREAM_ERROR) return std::nullopt;
      out.append(piece, kPiece - stream_.avail_out);
    } while (rc != Z_STREAM_END);
    return out;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::optional<std::string> GzipCompress(std::string_view plain) {
  thread_local Deflater deflater;
  return deflater.Compress(plain);
}

std::optional<std::string> GzipDecompress(std::string_view gzip, size_t max_output) {
  z_stream stream{};
  if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  std::string out;
  int rc = Z_OK;
  while (true) {
    char piece[kPiece];
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = kPiece;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;  // data, memory and dictionary errors; no progress
    const size_t produced = kPiece - stream.avail_out;
    if (produced > max_output - out.size()) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.append(piece, produced);
    if (rc == Z_STREAM_END || stream.avail_out != 0) break;  // the member's end, or no input left
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;  // a member cut short is not the reply that was sent
  return out;
}

std::optional<std::string> CompressAndEncrypt(std::string_view plain, std::string_view session_key) {
  const std::optional<std::string> compressed = GzipCompress(plain);
  if (!compressed) return std::nullopt;
  return AesCbc(*compressed, session_key, true);
}

std::optional<std::string> DecryptAndDecompress(std::string_view encrypted, std::string_view session_key,
                                                size_t max_output) {
  const std::optional<std::string> decrypted = AesCbc(encrypted, session_key, false);
  if (!decrypted) return std::nullopt;
  return GzipDecompress(*decrypted, max_output);
}
