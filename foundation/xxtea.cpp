// XXTEA of Wheeler and Needham over little-endian words.
#include "foundation/xxtea.h"

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/base64.h"

namespace {

// Turns bytes into 32-bit words, appends the byte length as a last word and mixes the whole block
// in rounds. Decryption undoes this with the same mixing function, running the sum down and the
// words backwards, then uses the length word to check the result and cut off the padding. The
// Base64 pair wraps the byte pair and takes the key first, while the byte pair takes it second.
constexpr uint32_t kDelta = 0x9E3779B9;

using Key = std::array<uint32_t, 4>;

Key MakeKey(std::string_view text) {
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < 16 && i < text.size() && text[i] != '\0'; ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  Key key;
  // The top byte is widened to unsigned before its shift by 24, which could otherwise reach the
  // sign bit of an int.
  for (size_t w = 0; w < 4; ++w)
    key[w] = bytes[4 * w] | bytes[4 * w + 1] << 8 | bytes[4 * w + 2] << 16 | static_cast<uint32_t>(bytes[4 * w + 3]) << 24;
  return key;
}

std::vector<uint32_t> ToWords(std::string_view data) {
  // Rounds up, with zero padding: 5 bytes take 2 words.
  std::vector<uint32_t> words((data.size() + 3) / 4, 0);
  // Going through uint8_t stops a byte of 0x80 or more from spreading its sign over the higher
  // bytes.
  for (size_t i = 0; i < data.size(); ++i) words[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << (8 * (i % 4));
  return words;
}

// The size must not exceed four times the word count.
std::string ToBytes(const std::vector<uint32_t>& words, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
  return out;
}

// y is the word after position p and z the one before, both wrapping round the block.
uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const Key& k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encrypt(std::vector<uint32_t>& v, const Key& k) {
  const size_t n = v.size();
  // Short blocks get more rounds: 2 words give 6 + 26 = 32, 53 or more give 6. An empty block
  // would divide by zero.
  uint32_t rounds = static_cast<uint32_t>(6 + 52 / n);
  uint32_t sum = 0, z = v[n - 1];
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = 0; p < n; ++p) {
      const uint32_t y = v[(p + 1) % n];
      // z takes the new word, which feeds the next position; the order of the loop is therefore
      // part of the format.
      z = v[p] += Mx(sum, y, z, p, e, k);
    }
  }
}

void Decrypt(std::vector<uint32_t>& v, const Key& k) {
  const size_t n = v.size();
  const uint32_t rounds = static_cast<uint32_t>(6 + 52 / n);
  // Starts at the sum encryption ended with, wrapping modulo 2^32 in the same way.
  uint32_t sum = rounds * kDelta, y = v[0];
  for (uint32_t r = 0; r < rounds; ++r) {
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = n; p-- > 0;) {
      const uint32_t z = v[(p + n - 1) % n];
      y = v[p] -= Mx(sum, y, z, p, e, k);
    }
    sum -= kDelta;
  }
}

}  // namespace

std::optional<std::string> XxteaEncrypt(std::string_view data, std::string_view key) {
  // The length has to fit the one 32-bit word appended below.
  if (data.empty() || data.size() > UINT32_MAX) return std::nullopt;
  std::vector<uint32_t> words = ToWords(data);
  words.push_back(static_cast<uint32_t>(data.size()));
  Encrypt(words, MakeKey(key));
  return ToBytes(words, words.size() * 4);
}

std::optional<std::string> XxteaDecrypt(std::string_view data, std::string_view key) {
  std::vector<uint32_t> words = ToWords(data);
  const size_t n = words.size();
  // The smallest block is one data word and the length word.
  if (n < 2) return std::nullopt;
  Decrypt(words, MakeKey(key));
  const uint64_t m = words.back();
  // The length must need exactly n - 1 data words: with n = 3, only 5 to 8 pass. This also keeps
  // ToBytes inside the block.
  if (m + 7 < 4 * n || m > 4 * n - 4) return std::nullopt;
  return ToBytes(words, m);
}

std::string XxteaEncryptToBase64(std::string_view key, std::string_view plaintext) {
  const auto cipher = XxteaEncrypt(plaintext, key);
  return cipher ? Base64Encode(*cipher) : std::string();
}

std::string XxteaDecryptFromBase64(std::string_view key, std::string_view text) {
  const auto cipher = Base64Decode(text);
  if (!cipher || cipher->empty()) return {};
  return XxteaDecrypt(*cipher, key).value_or(std::string());
}
