// The install configuration stamped into the installer's tail: the 40-byte trailer, the reader
// of the JSON block it guards, and the record the JSON fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/install_config_trailer.h"
#include "platform/win_path.h"

// What reading a stamped file came to; each failure has its own log line.
enum class InstallJsonRead {
  kOk,
  kNoSize,          // "GetFileSizeEx failed." (also: the file did not open)
  kNoTrailer,       // "ReadFile read magic block failed."
  kBadMagic,        // "compare magic failed." (wrong magic, or N = 0)
  kNoBlock,         // "ReadFile failed." (N does not fit in the file)
  kMd5Mismatch,     // "install json md5 mismatch"
};

// The log line of a failed read.
std::string_view InstallJsonReadMessage(InstallJsonRead result);

// Reads the block of a stamped file; on success text holds it up to its first NUL and
// block_length (when given) the block's N.
InstallJsonRead ReadInstallJsonBlock(const std::filesystem::path& host_file, std::string& text,
                                     uint32_t* block_length = nullptr);

// The block and trailer that stamp json into a file: the text, pad_nuls NUL bytes, the trailer
// with the upper-case MD5 of text and padding, spare byte 1.
std::string MakeInstallConfigStamp(std::string_view json, size_t pad_nuls);

// The JSON text with the raw text of every top-level string value at key cut out where it reads
// exactly as value (written without escapes); keys, nested objects and other values stay.
std::string CutTopLevelStringValue(std::string_view json, std::string_view key, std::string_view value);

struct InstallConfig {
  uint64_t channel_id = 2000;
  uint64_t build_id = 0;
  std::string source_trace;
  std::string version = "1.0.0.0";
  int32_t client_type = -1;
  std::string velmora_main_version = "1.0.0.0";
  int32_t app_type = 0;
  std::string app_id;
  std::string display_name;
  int32_t auto_start_market = 1;
  int32_t create_desktop_link = 1;
  int32_t create_start_menu_link = 1;
  int32_t show_tray_icon = 1;
  int32_t auto_authorize = 0;  // set only by its option
  std::string client_pseudo_protocol;
  std::vector<std::string> carousel_image_url;
  int32_t install_mode = 0;  // 2: silent
  int32_t pullup_type = 1;
  int32_t app_pullup_type = 0;
  int32_t install_priority = 0;
};

// Assigns every field whose key the object holds; a root that is not an object sets nothing.
// A value of the wrong kind throws the JSON library's type error.
void from_json(const nlohmann::json& j, InstallConfig& config);

// One carousel picture of the install JSON; the window downloads it.
struct CarouselImage {
  int32_t downloaded = 0;
  std::string url;
  std::u16string file;
};
