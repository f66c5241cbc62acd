// The files the installer windows download beside the install (carousel pictures, the SDK
// window's app icon): their names and folders, and when a download counts as usable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/common/http_response.h"

// A name part that stays one file name whatever the text: every byte of its UTF-8 form outside
// A-Z a-z 0-9 _ - . is written %XX, and so is a dot at either end and the first letter of a
// device name (CON, NUL, COM1, ...). Different texts give different parts; empty gives "%".
std::u16string FileNamePart(std::string_view text);

// "install-resources\<channel>_<app id or Velmora>" of the product's temporary folder.
std::u16string CarouselFolder(uint64_t channel_id, std::string_view app_id);

// "install-resources\<app id>.png"; nothing when the name would leave that folder.
std::optional<std::u16string> AppIconFile(std::string_view app_id);

// The download succeeded and left a file with something in it.
bool DownloadLeftAFile(const HttpResponse& response, std::u16string_view file);
