// The archive kit's file extractor: every entry of an archive written below an output folder
// with its relative path and POSIX mode; entries that would land outside it are refused.
#pragma once

#include <string_view>

#include "platform/bit7z/bit7z_library.h"

namespace bit7z {

struct BitInFormat {
  abi::GUID clsid;
  const char* name;
};

namespace BitFormat {
inline constexpr BitInFormat SevenZip{abi::CLSID_Format7z, "7z"};
}

class BitFileExtractor {
 public:
  BitFileExtractor(const Bit7zLibrary& library, const BitInFormat& format) : library_(library), format_(format) {}

  // Extracts the archive (Windows path) into the folder (Windows path), creating the folders it
  // needs. Throws BitException on any failure: unreadable or corrupt archive, an entry whose
  // data fails its check, a file that cannot be written, an entry path that leaves the folder,
  // a symbolic link entry.
  void extract(std::u16string_view archive, std::u16string_view out_dir) const;

 private:
  const Bit7zLibrary& library_;
  BitInFormat format_;
};

}  // namespace bit7z
