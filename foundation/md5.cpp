// MD5 over the crypto library's digest interface.
#include "foundation/md5.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "foundation/text_convert.h"
#include "platform/win_path.h"

struct Md5Context::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Md5Context::Md5Context() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
}

Md5Context::~Md5Context() = default;

void Md5Context::Update(const void* data, size_t size) {
  if (size > 0) EVP_DigestUpdate(state_->ctx.get(), data, size);
}

std::string Md5Context::Final() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), digest, &size);
  EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Md5Hex(std::string_view bytes) {
  Md5Context md5;
  md5.Update(bytes.data(), bytes.size());
  const std::string digest = md5.Final();
  return BytesToHex(digest.data(), digest.size());
}

std::string Md5FileHex(std::u16string_view path) {
  static constexpr char kFailure[] = "null";
  const auto host = platform::ToHostPath(path);
  if (!host) return kFailure;
  std::error_code ec;
  if (std::filesystem::is_directory(*host, ec)) return kFailure;
  std::ifstream in(*host, std::ios::binary);
  if (!in.good()) return kFailure;
  Md5Context md5;
  std::vector<char> block(64 * 1024);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    md5.Update(block.data(), static_cast<size_t>(in.gcount()));
    if (in.eof()) break;
  }
  // A read that stopped short of the end is a failure, never a digest of part of the file.
  if (in.bad() || !in.eof()) return kFailure;
  const std::string digest = md5.Final();
  return BytesToHex(digest.data(), digest.size());
}
