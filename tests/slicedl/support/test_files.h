// Files for the downloader's tests: reproducible pseudo-random contents, sparse big files,
// comparison, and the Windows path of a test file in the machine root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/win_path.h"
#include "slicedl/file_util.h"

namespace slicedl_test {

inline void WriteRandomFile(const std::filesystem::path& path, int64_t size, uint32_t seed = 7) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937 gen(seed);
  std::vector<char> block(1 << 16);
  for (int64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>(gen());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= static_cast<int64_t>(n);
  }
}

// A sparse file of `size` bytes with a distinct 16-byte stamp at the start of every MiB, so
// that a misplaced range shows.
inline void WriteSparseStampedFile(const std::filesystem::path& path, int64_t size) {
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  for (int64_t off = 0; off + 16 <= size; off += 1 << 20) {
    char stamp[17];
    std::snprintf(stamp, sizeof stamp, "%016llx", static_cast<unsigned long long>(off));
    f.seekp(off);
    f.write(stamp, 16);
  }
}

inline bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
  return true;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host file behind a UTF-8 Windows path.
inline std::filesystem::path Host(const std::string& windows_path) { return *slicedl::HostPath(windows_path); }

}  // namespace slicedl_test
