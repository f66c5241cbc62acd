// The archive kit's compressor: a list of files packed into a new archive, each under its own
// file name, written whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/bit7z/bit7z_library.h"
#include "platform/bit7z/bit_file_extractor.h"

namespace bit7z {

class BitCompressor {
 public:
  // The library's own defaults apply (for 7z: LZMA2, level 5, solid, its threads).
  BitCompressor(const Bit7zLibrary& library, const BitInFormat& format) : library_(library), format_(format) {}

  // Packs the regular files of the list (Windows paths) into the archive (a Windows path), in
  // list order, each at the archive's top level under its file name with its size, modification
  // time and the archive attribute. Folders, symbolic links and missing entries of the list are
  // left out; a file that grows meanwhile is taken at the size it had when the list was read.
  // The archive is written under a temporary name beside it and renamed over the path once it
  // is whole, so a failure leaves whatever stood there before and no partial file. Throws
  // BitException on any failure.
  void compress(const std::vector<std::u16string>& files, std::u16string_view archive) const;

 private:
  const Bit7zLibrary& library_;
  BitInFormat format_;
};

}  // namespace bit7z
