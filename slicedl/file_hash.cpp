// File digests over OpenSSL (MD5, SHA-1, SHA-256) and zlib (CRC-32).
#include "slicedl/file_hash.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/host_file.h"
#include "slicedl/file_util.h"

namespace slicedl {
namespace {

// Large enough that a 1 GiB file costs a few thousand reads, small enough for the stop checks
// to answer at once.
constexpr size_t kBlockSize = 64 * 1024;

// Gives the next block; 0 at the end or on a read error (the digest then covers what was read).
using BlockReader = std::function<size_t(unsigned char*, size_t)>;

// One running digest. Run creates it through MakeDigest, feeds it the blocks in file order with
// Update and calls Final once at the end; a false from either ends the run with
// CALCULATE_HASH_FAILED.
class Digest {
 public:
  virtual ~Digest() = default;
  virtual bool Update(const unsigned char* data, size_t size) = 0;
  virtual bool Final(std::string& hex) = 0;
};

// Two digits per byte, high half first, with leading zeros kept: the byte 0x0a gives "0a", so the
// text length is always twice the byte count.
std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

class EvpDigest : public Digest {
 public:
  // A constructor has no result to return, so a failed allocation or initialisation is kept in
  // ok_, and Update and Final then answer false without touching the context.
  explicit EvpDigest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), md, nullptr) == 1;
  }
  bool Update(const unsigned char* data, size_t size) override {
    return ok_ && EVP_DigestUpdate(ctx_.get(), data, size) == 1;
  }
  bool Final(std::string& hex) override {
    // Sized for the largest digest OpenSSL has; len receives the real length, such as 16 bytes for
    // MD5 or 32 for SHA-256, and only those bytes become text.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), md, &len) != 1) return false;
    hex = Hex(md, len);
    return true;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
  bool ok_ = false;
};

class Crc32Digest : public Digest {
 public:
  bool Update(const unsigned char* data, size_t size) override {
    // Each call continues from the running value, so the block boundaries don't affect the
    // checksum. crc32_z takes a size_t length, where crc32 takes a uInt.
    crc_ = crc32_z(crc_, data, size);
    return true;
  }
  bool Final(std::string& hex) override {
    // Most significant byte first, whatever the host's byte order, so the text reads as the number
    // does: 0xCBF43926 gives "cbf43926".
    const unsigned char be[4] = {static_cast<unsigned char>(crc_ >> 24), static_cast<unsigned char>(crc_ >> 16),
                                 static_cast<unsigned char>(crc_ >> 8), static_cast<unsigned char>(crc_)};
    hex = Hex(be, 4);
    return true;
  }

 private:
  // With a null buffer zlib answers the start value for a new checksum, which is also the result
  // for an empty file.
  uLong crc_ = crc32_z(0L, Z_NULL, 0);
};

// Null for a value outside the enumeration, which a cast from an integer can produce; Run turns
// that into CALCULATE_HASH_FAILED before it reads anything.
std::unique_ptr<Digest> MakeDigest(HashType type) {
  switch (type) {
    case MD5: return std::make_unique<EvpDigest>(EVP_md5());
    case CRC32: return std::make_unique<Crc32Digest>();
    case SHA1: return std::make_unique<EvpDigest>(EVP_sha1());
    case SHA256: return std::make_unique<EvpDigest>(EVP_sha256());
  }
  return nullptr;
}

Result Run(HashType type, const BlockReader& read, const Options* options, std::string& out) {
  std::unique_ptr<Digest> digest = MakeDigest(type);
  if (!digest) return CALCULATE_HASH_FAILED;
  std::vector<unsigned char> block(kBlockSize);
  for (;;) {
    const size_t n = read(block.data(), block.size());
    // The end is tested before the stop request, so an empty file gets the digest of zero bytes,
    // and a stop that arrives after the last block no longer cancels a finished read.
    if (n == 0) break;
    if (options && options->stopRequested()) return CANCELED;
    if (!digest->Update(block.data(), n)) return CALCULATE_HASH_FAILED;
  }
  std::string hex;
  if (!digest->Final(hex)) return CALCULATE_HASH_FAILED;
  // Assigned only after Final succeeded, so a cancelled or failed run leaves the caller's string
  // as it was.
  out = hex;
  return SUCCESSED;
}

Result HashStream(HashType type, FILE* file, const Options* options, std::string& out) {
  if (!file) return CALCULATE_HASH_FAILED;
  // The stream may have been read or written before; without the rewind the digest would cover
  // only the rest of the file. A stream that cannot seek fails here.
  if (std::fseek(file, 0, SEEK_SET) != 0) return CALCULATE_HASH_FAILED;
  return Run(type, [file](unsigned char* b, size_t n) { return std::fread(b, 1, n, file); }, options, out);
}

Result HashPath(HashType type, const std::string& path, const Options* options, std::string& out) {
  FILE* file = OpenFile(path, "rb");
  if (!file) return CALCULATE_HASH_FAILED;
  // Failure and cancellation come back as return values, so the one fclose below serves every
  // outcome of Run.
  const Result r = Run(type, [file](unsigned char* b, size_t n) { return std::fread(b, 1, n, file); }, options, out);
  std::fclose(file);
  return r;
}

Result HashHostFile(HashType type, platform::HostFile& file, const Options* options, std::string& out) {
  if (!file.valid()) return CALCULATE_HASH_FAILED;
  int64_t offset = 0;
  // ReadAt takes an explicit offset, so the position is kept here and moves by the bytes received,
  // which lets a short read continue where it ended. Capturing by reference holds because Run
  // finishes with the reader before it returns.
  return Run(
      type,
      [&file, &offset](unsigned char* b, size_t n) -> size_t {
        const int64_t got = file.ReadAt(offset, b, n);
        // A negative count must be caught before the cast to size_t, where it would become a huge
        // length and send Update past the end of the block.
        if (got <= 0) return 0;
        offset += got;
        return static_cast<size_t>(got);
      },
      options, out);
}

}  // namespace

Result GetFileMD5(const std::string& path, const Options* options, std::string& out) {
  return HashPath(MD5, path, options, out);
}
Result GetFileMD5(FILE* file, const Options* options, std::string& out) { return HashStream(MD5, file, options, out); }
Result GetFileMD5(platform::HostFile& file, const Options* options, std::string& out) {
  return HashHostFile(MD5, file, options, out);
}
Result GetFileCRC32(const std::string& path, const Options* options, std::string& out) {
  return HashPath(CRC32, path, options, out);
}
Result GetFileCRC32(FILE* file, const Options* options, std::string& out) {
  return HashStream(CRC32, file, options, out);
}
Result GetFileCRC32(platform::HostFile& file, const Options* options, std::string& out) {
  return HashHostFile(CRC32, file, options, out);
}
Result GetFileSHA1(const std::string& path, const Options* options, std::string& out) {
  return HashPath(SHA1, path, options, out);
}
Result GetFileSHA1(FILE* file, const Options* options, std::string& out) { return HashStream(SHA1, file, options, out); }
Result GetFileSHA1(platform::HostFile& file, const Options* options, std::string& out) {
  return HashHostFile(SHA1, file, options, out);
}
Result GetFileSHA256(const std::string& path, const Options* options, std::string& out) {
  return HashPath(SHA256, path, options, out);
}
Result GetFileSHA256(FILE* file, const Options* options, std::string& out) {
  return HashStream(SHA256, file, options, out);
}
Result GetFileSHA256(platform::HostFile& file, const Options* options, std::string& out) {
  return HashHostFile(SHA256, file, options, out);
}

Result GetFileHash(HashType type, platform::HostFile& file, const Options* options, std::string& out) {
  return HashHostFile(type, file, options, out);
}

}  // namespace slicedl
