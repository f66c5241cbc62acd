// MD5 over the platform's digest helper.
#include "foundation/md5.h"

#include "platform/digest.h"
#include "platform/win_path.h"

// Offers MD5 as a streaming context and as one-shot helpers for a buffer or a file, all over the
// platform's digest code. The context keeps its digest in State, which keeps the platform type out
// of the header.
struct Md5Context::State {
  platform::Digest digest{platform::DigestKind::kMd5};
};

Md5Context::Md5Context() : state_(std::make_unique<State>()) {}

// Defaulted here because unique_ptr needs the complete State to delete it.
Md5Context::~Md5Context() = default;

void Md5Context::Update(const void* data, size_t size) { state_->digest.Update(data, size); }

std::string Md5Context::Final() { return state_->digest.Final(); }

std::string Md5Hex(std::string_view bytes) {
  return platform::DigestHex(platform::DigestKind::kMd5, bytes, platform::HexCase::kUpper);
}

std::string Md5FileHex(std::u16string_view path) {
  static constexpr char kFailure[] = "null";
  const auto host = platform::ToHostPath(path);
  if (!host) return kFailure;
  return platform::FileDigestHex(platform::DigestKind::kMd5, *host, platform::HexCase::kUpper).value_or(kFailure);
}
