// The package's gzip and cipher: padding strictly above the compressed length, a round trip
// back to the same bytes, and refusal of bodies that are cut, foreign or inflate too far.
#include "src/report/package_crypto.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/report/request_packing.h"
#include "tests/src/report/support/report_client_setup.h"

namespace {

constexpr std::string_view kKey = "0123456789ABCDEF";

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

TEST(PackageCrypto, CipherPadsStrictlyAboveTheCompressedLengthAndRoundTrips) {
  for (size_t n : {0, 1, 15, 16, 17, 100, 1000, 5000}) {
    SCOPED_TRACE(n);
    const std::string plain = RandomBytes(n, static_cast<uint32_t>(n));
    const auto compressed = GzipCompress(plain);
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->substr(0, 3), "\x1F\x8B\x08");
    const auto encrypted = CompressAndEncrypt(plain, kKey);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(encrypted->size(), (compressed->size() / 16 + 1) * 16);
    EXPECT_EQ(DecryptAndDecompress(*encrypted, kKey, 1 << 20), plain);
  }
}

TEST(PackageCrypto, BodiesThatAreCutForeignOrTooLargeDoNotDecode) {
  // Plain text whose gzip form does not end on a block boundary, so the last block holds the
  // gzip trailer.
  std::string plain = "report";
  while (GzipCompress(plain)->size() % 16 == 0) plain += "x";
  const std::string encrypted = *CompressAndEncrypt(plain, kKey);
  EXPECT_FALSE(DecryptAndDecompress(encrypted.substr(0, encrypted.size() - 1), kKey, 1 << 20));  // not whole blocks
  EXPECT_FALSE(DecryptAndDecompress(encrypted.substr(0, encrypted.size() - 16), kKey, 1 << 20));  // gzip cut short
  EXPECT_FALSE(DecryptAndDecompress(encrypted, "FEDCBA9876543210", 1 << 20));
  EXPECT_FALSE(DecryptAndDecompress("", kKey, 1 << 20));

  const std::string zeros(2 << 20, '\0');
  const std::string bomb = *CompressAndEncrypt(zeros, kKey);
  EXPECT_LT(bomb.size(), 8192u);
  EXPECT_FALSE(DecryptAndDecompress(bomb, kKey, 1 << 20));
  EXPECT_EQ(DecryptAndDecompress(bomb, kKey, 4 << 20), zeros);
}

TEST(PackageCrypto, FrameCountsItselfAndRefusesWhatItsLengthCannotHold) {
  testing_support::ConfigureReportClient();
  std::string payload;
  ASSERT_TRUE(PackRequestBytes("frame_probe", {{"k", "v"}}, &payload));
  ASSERT_GE(payload.size(), 4u);
  EXPECT_EQ((static_cast<size_t>(static_cast<unsigned char>(payload[0])) << 8) |
                static_cast<unsigned char>(payload[1]),
            payload.size());
  EXPECT_EQ(payload.substr(payload.size() - 2), "\r\n");

  std::string big, incompressible = RandomBytes(80000, 7);
  for (char& c : incompressible) c = static_cast<char>(c | 1);  // no NUL to cut the value at
  EXPECT_FALSE(PackRequestBytes("frame_probe", {{"blob", incompressible}}, &big));
  EXPECT_TRUE(big.empty());
  EXPECT_FALSE(PackRequestBytes("", {}, &big));
}

}  // namespace
