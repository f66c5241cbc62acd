// The installer's code signature: the block velmora-sign writes and its check over OpenSSL.
#include "foundation/code_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "foundation/deployment_settings.h"
#include "platform/openssl_handles.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"
#include "foundation/install_config_trailer.h"

namespace {

// Finds, checks and writes a signature block that sits between a program's bytes and an optional
// install JSON stamp at the end of the file. FindLayout works backwards from the end, past the
// stamp to the footer, and both VerifyProgramSignature and SignProgram build on the offsets it
// returns. Verification then reads the embedded key, matches it against the configured keys and
// hashes the program bytes; signing drops an earlier block and appends a new one. The footer's
// field order and sizes must stay the same in FindLayout and SignProgram.
constexpr char kMagic[8] = {'V', 'L', 'M', 'R', 'S', 'I', 'G', '1'};
constexpr size_t kFooterSize = 32;
constexpr uint32_t kVersion = 1;
// Keys and signatures are small; anything longer is a damaged or hostile block.
constexpr uint32_t kMaxKeySize = 16 * 1024;
constexpr uint32_t kMaxSignatureSize = 16 * 1024;
constexpr size_t kChunk = 1 << 16;

using Pkey = openssl_handles::KeyPtr;
using MdCtx = openssl_handles::DigestPtr;

// Starts at the highest byte, so the result does not depend on the host's byte order: bytes 01 02
// give 0x0201, which is 513. AppendLe is the inverse.
uint64_t ReadLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void AppendLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Where the regions of a file lie. A reader gives `size` bytes at an offset.
struct Layout {
  uint64_t stamp_start = 0;  // end of the signed part: the install JSON block, or the file's end
  bool signed_block = false;
  uint64_t program_size = 0;
  uint32_t key_size = 0;
  uint32_t signature_size = 0;
  bool malformed = false;
};

// Gives nullopt only when a read fails; a file without a footer comes back with signed_block
// false. The reader is a parameter so that the same parsing serves an open file and a buffer in
// memory.
template <typename Read>
std::optional<Layout> FindLayout(uint64_t size, const Read& read) {
  Layout layout;
  layout.stamp_start = size;
  if (size >= kInstallConfigTrailerSize) {
    std::array<uint8_t, 6> head{};
    if (!read(size - kInstallConfigTrailerSize, head.data(), head.size())) return std::nullopt;
    const uint64_t length = ReadLe(head.data() + 2, 4);
    // The length is compared with what remains before the trailer, so the subtraction below cannot
    // wrap. A trailer that fails this test is treated as ordinary file content, and the signed
    // part then runs to the end of the file.
    if (ReadLe(head.data(), 2) == kInstallConfigMagic && length != 0 && length <= size - kInstallConfigTrailerSize)
      layout.stamp_start = size - kInstallConfigTrailerSize - length;
  }
  if (layout.stamp_start < kFooterSize) return layout;
  std::array<uint8_t, kFooterSize> footer{};
  if (!read(layout.stamp_start - kFooterSize, footer.data(), footer.size())) return std::nullopt;
  if (std::memcmp(footer.data(), kMagic, sizeof kMagic) != 0) return layout;
  layout.signed_block = true;
  layout.program_size = ReadLe(footer.data() + 8, 8);
  layout.key_size = static_cast<uint32_t>(ReadLe(footer.data() + 16, 4));
  layout.signature_size = static_cast<uint32_t>(ReadLe(footer.data() + 20, 4));
  // Summed in 64 bits, because two 32-bit lengths could overflow a 32-bit sum.
  const uint64_t block = uint64_t{layout.key_size} + layout.signature_size + kFooterSize;
  // The order matters: block > stamp_start is tested before the subtraction that would otherwise
  // wrap. The three lengths must fill the space before the stamp exactly: with stamp_start 1194, a
  // 91-byte key and a 71-byte signature, the block is 194 bytes and program_size must be 1000.
  layout.malformed = ReadLe(footer.data() + 24, 4) != kVersion || layout.key_size == 0 ||
                     layout.key_size > kMaxKeySize || layout.signature_size == 0 ||
                     layout.signature_size > kMaxSignatureSize || block > layout.stamp_start ||
                     layout.program_size != layout.stamp_start - block;
  return layout;
}

Pkey PublicKeyFromDer(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  // d2i_PUBKEY moves p past the bytes it used, which is what the next line compares with the end
  // of the buffer.
  Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (key && p != der.data() + der.size()) key.reset();  // trailing bytes: not one clean key
  return key;
}

std::optional<std::vector<uint8_t>> DerOf(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // With a null output pointer i2d_PUBKEY allocates the buffer itself, so it is copied and then
  // released with OPENSSL_free.
  const int n = i2d_PUBKEY(key, &der);
  if (n <= 0) return std::nullopt;
  std::vector<uint8_t> out(der, der + n);
  OPENSSL_free(der);
  return out;
}

Pkey PublicKeyFromPem(std::string_view pem) {
  // The memory BIO reads the caller's text in place without copying it, so pem must outlive bio.
  openssl_handles::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Both key types work with the SHA-256 digest calls used below, which take the data in pieces; a
// key type such as Ed25519 does not.
bool SupportedKey(EVP_PKEY* key) { return EVP_PKEY_base_id(key) == EVP_PKEY_RSA || EVP_PKEY_base_id(key) == EVP_PKEY_EC; }

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::filesystem::path> SignerFile(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':') return platform::ToHostPath(std::u16string(name.begin(), name.end()));
  const std::filesystem::path path(name);
  return path.is_absolute() ? path : platform::MachineRoot() / path;
}

}  // namespace

std::string_view SignatureCheckText(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kTrusted: return "trusted";
    case SignatureCheck::kUnsigned: return "not signed";
    case SignatureCheck::kMalformed: return "malformed signature block";
    case SignatureCheck::kUntrustedSigner: return "signer not trusted";
    case SignatureCheck::kBadSignature: return "signature does not match the file";
    case SignatureCheck::kUnreadable: return "file unreadable";
  }
  // Reached only for a value outside the enumeration; with no default case, compilers can warn
  // when a new enumerator lacks a text.
  return "unknown";
}

// The checks run from cheap to costly, and the first failure decides the result: layout, key,
// signer, and only then the hash over the whole program. The install JSON is not part of what is
// hashed.
SignatureCheck VerifyProgramSignature(const platform::HeldFile& file, const std::vector<std::string>& trusted_pems) {
  const auto read = [&](uint64_t offset, uint8_t* out, size_t n) { return file.ReadAt(offset, {out, n}); };
  const std::optional<Layout> layout = FindLayout(file.size(), read);
  if (!layout) return SignatureCheck::kUnreadable;
  if (!layout->signed_block) return SignatureCheck::kUnsigned;
  if (layout->malformed) return SignatureCheck::kMalformed;

  // FindLayout has capped both lengths at 16 KiB, so a forged footer cannot force a large
  // allocation.
  std::vector<uint8_t> key_der(layout->key_size);
  std::vector<uint8_t> signature(layout->signature_size);
  if (!read(layout->program_size, key_der.data(), key_der.size()) ||
      !read(layout->program_size + layout->key_size, signature.data(), signature.size()))
    return SignatureCheck::kUnreadable;
  const Pkey signer = PublicKeyFromDer(key_der);
  if (!signer || !SupportedKey(signer.get())) return SignatureCheck::kMalformed;

  // The embedded key only names the signer; trust comes from matching a configured key exactly.
  bool trusted = false;
  for (const std::string& pem : trusted_pems) {
    const Pkey candidate = PublicKeyFromPem(pem);
    if (!candidate) continue;
    // Encoding the configured key again as DER makes the comparison independent of how its PEM
    // text is wrapped.
    const auto der = DerOf(candidate.get());
    if (der && *der == key_der) trusted = true;
  }
  if (!trusted) return SignatureCheck::kUntrustedSigner;

  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, signer.get()) != 1)
    return SignatureCheck::kMalformed;
  std::vector<uint8_t> chunk(kChunk);
  for (uint64_t at = 0; at < layout->program_size;) {
    // Pieces of 64 KiB keep memory use constant: 150000 bytes are read as 65536, 65536 and 18928.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, layout->program_size - at));
    if (!read(at, chunk.data(), n)) return SignatureCheck::kUnreadable;
    if (EVP_DigestVerifyUpdate(ctx.get(), chunk.data(), n) != 1) return SignatureCheck::kBadSignature;
    at += n;
  }
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
  // counts as a match.
  return EVP_DigestVerifyFinal(ctx.get(), signature.data(), signature.size()) == 1 ? SignatureCheck::kTrusted
                                                                                  : SignatureCheck::kBadSignature;
}

std::vector<std::string> TrustedSignerPems() {
  const std::string value = deployment::Get(deployment::kTrustedSigners);
  std::vector<std::string> names;
  // With exceptions off, text that is not JSON, such as a bare PEM or a file name, yields a
  // discarded value and is taken below as a single entry. An unset setting gives an empty list,
  // under which no signer matches.
  const nlohmann::json list = nlohmann::json::parse(value, nullptr, false);
  if (list.is_array()) {
    for (const auto& entry : list)
      if (entry.is_string()) names.push_back(entry.get<std::string>());
  } else if (!value.empty()) {
    names.push_back(value);
  }
  std::vector<std::string> pems;
  for (const std::string& name : names) {
    // A prefix test: rfind with position 0 can match only at the start.
    if (name.rfind("-----BEGIN", 0) == 0) {
      pems.push_back(name);
      continue;
    }
    if (const auto path = SignerFile(name))
      if (auto text = ReadWholeFile(*path)) pems.push_back(std::move(*text));
  }
  return pems;
}

std::optional<std::string> SignProgram(std::string_view file_bytes, std::string_view private_key_pem,
                                       std::string* error) {
  const auto fail = [&](const char* text) -> std::optional<std::string> {
    if (error) *error = text;
    return std::nullopt;
  };
  openssl_handles::BioPtr bio(BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())));
  const Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return fail("the private key cannot be read (PEM expected)");
  if (!SupportedKey(key.get())) return fail("only RSA and EC keys sign installers");

  const auto read = [&](uint64_t offset, uint8_t* out, size_t n) {
    // Comparing n with the remaining size avoids an offset + n that could wrap.
    if (offset > file_bytes.size() || n > file_bytes.size() - offset) return false;
    std::memcpy(out, file_bytes.data() + offset, n);
    return true;
  };
  // Dereferenced without a test because FindLayout asks only for ranges inside the given size,
  // which this reader does not refuse.
  const Layout layout = *FindLayout(file_bytes.size(), read);
  if (layout.signed_block && layout.malformed) return fail("the file holds a damaged signature block");
  // Cutting at program_size drops the earlier block, so signing again replaces it instead of
  // nesting a second one.
  const std::string_view program = file_bytes.substr(0, layout.signed_block ? layout.program_size : layout.stamp_start);
  const std::string_view stamp = file_bytes.substr(layout.stamp_start);

  MdCtx ctx(EVP_MD_CTX_new());
  size_t signature_size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSignUpdate(ctx.get(), program.data(), program.size()) != 1 ||
      EVP_DigestSignFinal(ctx.get(), nullptr, &signature_size) != 1)
    return fail("signing failed");
  std::string signature(signature_size, '\0');
  if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &signature_size) != 1)
    return fail("signing failed");
  // An ECDSA signature is often shorter than the maximum, and the footer must record the real
  // length or FindLayout would reject the block.
  signature.resize(signature_size);
  const auto der = DerOf(key.get());
  if (!der) return fail("the public key cannot be written");

  std::string out(program);
  out.append(reinterpret_cast<const char*>(der->data()), der->size());
  out += signature;
  // The footer fields add up to kFooterSize: 8 + 8 + 4 + 4 + 4 + 4 = 32.
  out.append(kMagic, sizeof kMagic);
  AppendLe(out, program.size(), 8);
  AppendLe(out, der->size(), 4);
  AppendLe(out, signature.size(), 4);
  AppendLe(out, kVersion, 4);
  AppendLe(out, 0, 4);
  out += stamp;
  return out;
}

std::optional<std::pair<std::string, std::string>> GenerateSigningKey() {
  const Pkey key(EVP_EC_gen("P-256"));
  if (!key) return std::nullopt;
  const auto pem_of = [&](bool private_part) -> std::optional<std::string> {
    openssl_handles::BioPtr bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the private key unencrypted, so SignProgram can read it without a
    // passphrase.
    const int ok = private_part ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                                : PEM_write_bio_PUBKEY(bio.get(), key.get());
    if (ok != 1) return std::nullopt;
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed.
    return std::string(data, static_cast<size_t>(n));
  };
  auto priv = pem_of(true);
  auto pub = pem_of(false);
  if (!priv || !pub) return std::nullopt;
  return std::make_pair(std::move(*priv), std::move(*pub));
}
