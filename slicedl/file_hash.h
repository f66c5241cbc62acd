// Digests of a whole file as lower-case hex: MD5, CRC-32 (zlib's), SHA-1 and SHA-256.
// Each reads the file in blocks and gives up with CANCELED when the download is stopped.
#pragma once

#include <cstdio>
#include <string>

#include "slicedl/options.h"
#include "slicedl/result.h"

namespace platform {
class HostFile;
}

namespace slicedl {

// The path forms open a UTF-8 Windows path; the open-file forms hash from offset 0 whatever
// the file's position and leave the file open. `options` may be null (no stop checks). The
// output is written only on SUCCESSED; a file that cannot be read gives CALCULATE_HASH_FAILED.
Result GetFileMD5(const std::string& path, const Options* options, std::string& out);
Result GetFileMD5(FILE* file, const Options* options, std::string& out);
Result GetFileMD5(platform::HostFile& file, const Options* options, std::string& out);
Result GetFileCRC32(const std::string& path, const Options* options, std::string& out);
Result GetFileCRC32(FILE* file, const Options* options, std::string& out);
Result GetFileCRC32(platform::HostFile& file, const Options* options, std::string& out);
Result GetFileSHA1(const std::string& path, const Options* options, std::string& out);
Result GetFileSHA1(FILE* file, const Options* options, std::string& out);
Result GetFileSHA1(platform::HostFile& file, const Options* options, std::string& out);
Result GetFileSHA256(const std::string& path, const Options* options, std::string& out);
Result GetFileSHA256(FILE* file, const Options* options, std::string& out);
Result GetFileSHA256(platform::HostFile& file, const Options* options, std::string& out);

// The digest of `type` over the open file; CALCULATE_HASH_FAILED for an unknown type.
Result GetFileHash(HashType type, platform::HostFile& file, const Options* options, std::string& out);

}  // namespace slicedl
